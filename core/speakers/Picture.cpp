/*
 * Decodes JPEG and PNG bytes into RGBA images no longer than the sizes asked for, and encodes
 * images to either format, in memory or to a file. A decoder checks the header, calls
 * Targets::start once, then Targets::add for the rows from top to bottom; Targets passes each row
 * to one Shrinker per size, and finish turns the results upright. libjpeg and libpng leave a
 * failed call by a long jump, which the functions that set one up turn into false. Decoding
 * reports failure as an empty result, while encode and write throw SpeakerImageError.
 */
#include "speakers/Picture.h"

#include <fcntl.h>
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <system_error>

#include <jpeglib.h>
#include <png.h>

#include "support/FileDescriptor.h"
#include "support/JsonFile.h"

namespace velmarin {

namespace fs = std::filesystem;

SpeakerImageError::SpeakerImageError(Kind kind, std::string name, const std::string& text)
    : std::runtime_error(text), kind_(kind), name_(std::move(name)) {}

SpeakerImageError SpeakerImageError::unreadable(const std::string& name) {
    return {Kind::unreadable, name,
            "“" + name + "” is not an image Velmarin can read. Choose a JPEG, PNG, HEIC, or another image file."};
}

SpeakerImageError SpeakerImageError::unwritable(const std::string& name) {
    return {Kind::unwritable, name, "The image could not be written to “" + name + "”."};
}

namespace Picture {

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return;
// it jumps back to the call that started the work.
struct JpegError {
    // Must stay the first member: info->err points at this manager, and jumpOut casts that pointer
    // back to the whole JpegError, which works only while both share one address.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void jumpOut(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
// Replaces libjpeg's default, which prints its messages to stderr.
void keepQuiet(j_common_ptr) {}

// The EXIF orientation (1 to 8) of an APP1 segment; 1 when there is none or it is damaged.
int exifOrientation(const jpeg_saved_marker_ptr markers) {
    for (auto marker = markers; marker != nullptr; marker = marker->next) {
        // 14 bytes are the six of the Exif prefix and the eight of the TIFF header behind it, so
        // the byte order mark and the offset at byte 4 can be read without another check. APP1
        // segments with other content fail the prefix test and are passed over.
        if (marker->marker != JPEG_APP0 + 1 || marker->data_length < 14 ||
            std::memcmp(marker->data, "Exif\0\0", 6) != 0) {
            continue;
        }
        const std::uint8_t* tiff = marker->data + 6;
        const std::size_t size = marker->data_length - 6;
        const bool little = tiff[0] == 'I' && tiff[1] == 'I';
        if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
        // Neither reader checks bounds; the range has to be tested before each call. The bytes 06
        // 00 read as 6 in little-endian order, 00 06 as 6 in big-endian order.
        const auto read16 = [&](std::size_t at) -> std::uint32_t {
            return little ? tiff[at] | tiff[at + 1] << 8 : tiff[at] << 8 | tiff[at + 1];
        };
        const auto read32 = [&](std::size_t at) -> std::uint32_t {
            return little ? read16(at) | read16(at + 2) << 16 : read16(at) << 16 | read16(at + 2);
        };
        const std::size_t directory = read32(4);
        // The first comparison keeps the unsigned subtraction in the second from wrapping around.
        // The entry test in the loop has the same shape for the same reason.
        if (directory > size || size - directory < 2) return 1;
        const std::size_t count = read16(directory);
        for (std::size_t i = 0; i < count; ++i) {
            // A two-byte count comes first, then entries of 12 bytes: with the directory at 8 they
            // start at 10, 22, 34.
            const std::size_t entry = directory + 2 + i * 12;
            if (entry > size || size - entry < 12) return 1;
            // 0x0112 is the EXIF orientation tag. Its 16-bit value sits at the start of the
            // entry's value field, eight bytes in.
            if (read16(entry) == 0x0112) {
                const auto value = read16(entry + 8);
                return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
            }
        }
    }
    return 1;
}

// Source rows averaged into one target size as they are decoded, so that a
// picture is never held whole at a size larger than wanted. Area averaging:
// every source pixel counts toward the target pixel it falls in.
class Shrinker {
public:
    Shrinker(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight, bool hasAlpha)
        : sourceWidth_(sourceWidth), sourceHeight_(sourceHeight), sums_(static_cast<std::size_t>(targetWidth) * 4) {
        target_.width = targetWidth;
        target_.height = targetHeight;
        target_.hasAlpha = hasAlpha;
        target_.rgba.resize(static_cast<std::size_t>(targetWidth) * targetHeight * 4);
        // Target column tx covers the source columns from columnStart_[tx] up to columnStart_[tx +
        // 1]. Five columns shrunk to two give 0, 2, 5, so the first averages columns 0 and 1, the
        // second 2 to 4. The product is taken in 64 bits because two int sizes can overflow an
        // int.
        columnStart_.resize(static_cast<std::size_t>(targetWidth) + 1);
        for (int tx = 0; tx <= targetWidth; ++tx)
            columnStart_[tx] = static_cast<int>(static_cast<std::int64_t>(tx) * sourceWidth / targetWidth);
    }

    // The next source row, sourceWidth RGBA pixels.
    void add(const std::uint8_t* row) {
        // Surplus rows are dropped, so row_ never passes sourceHeight_ and complete() can test for
        // equality.
        if (row_ >= sourceHeight_) return;
        const int targetWidth = target_.width;
        const bool same = targetWidth == sourceWidth_ && target_.height == sourceHeight_;
        if (same) {
            std::memcpy(target_.rgba.data() + static_cast<std::size_t>(row_) * targetWidth * 4, row,
                        static_cast<std::size_t>(targetWidth) * 4);
            ++row_;
            return;
        }
        // Every target row whose source rows include this one; more than one only when enlarging.
        while (next_ < target_.height && rowStart(next_) <= row_) {
            // Shrinking five rows to two, source row 0 opens target row 0 and row 2 opens target
            // row 1. Rounding can call for slight enlarging: a 17 × 16 JPEG wanted at 3 is decoded
            // at 1/8 as 3 × 2, but its target is 3 × 3, so source row 0 opens target rows 0 and 1
            // together.
            open_.emplace_back(sums_.size(), 0);
            ++next_;
        }
        for (int tx = 0; tx < targetWidth; ++tx) {
            // At least one source column is used even where two starts coincide, as they do when
            // enlarging. write() has to repeat this expression exactly, or it would divide by the
            // wrong pixel count.
            const int x1 = std::max(columnStart_[tx] + 1, columnStart_[tx + 1]);
            std::uint64_t sum[4] = {};
            for (const std::uint8_t* pixel = row + static_cast<std::size_t>(columnStart_[tx]) * 4;
                 pixel < row + static_cast<std::size_t>(x1) * 4; pixel += 4) {
                for (int c = 0; c < 4; ++c) sum[c] += pixel[c];
            }
            for (auto& open : open_)
                for (int c = 0; c < 4; ++c) open[static_cast<std::size_t>(tx) * 4 + c] += sum[c];
        }
        ++row_;
        // row_ now counts the row just added, so a target row is written as soon as its last
        // source row is in. Ends never decrease from one target row to the next, so the finished
        // ones are at the front of the queue.
        while (!open_.empty() && rowEnd(first_) <= row_) {
            write(first_, open_.front());
            open_.pop_front();
            ++first_;
        }
    }

    bool complete() const { return row_ == sourceHeight_; }
    // Moves the picture out, so the shrinker is spent afterwards.
    Image take() { return std::move(target_); }

private:
    int rowStart(int ty) const {
        return static_cast<int>(static_cast<std::int64_t>(ty) * sourceHeight_ / target_.height);
    }
    // One past the last source row, and at least one past the first, so that no target row is left
    // without a source row to average.
    int rowEnd(int ty) const {
        return std::max(rowStart(ty) + 1,
                        static_cast<int>(static_cast<std::int64_t>(ty + 1) * sourceHeight_ / target_.height));
    }

    void write(int ty, const std::vector<std::uint64_t>& sums) {
        const auto rows = static_cast<std::uint64_t>(rowEnd(ty) - rowStart(ty));
        std::uint8_t* out = target_.rgba.data() + static_cast<std::size_t>(ty) * target_.width * 4;
        for (int tx = 0; tx < target_.width; ++tx) {
            const auto count = rows * static_cast<std::uint64_t>(std::max(columnStart_[tx] + 1, columnStart_[tx + 1]) -
                                                                 columnStart_[tx]);
            // Adding half the count rounds to nearest instead of down: a sum of 10 over 4 pixels
            // gives (10 + 2) / 4 = 3.
            for (int c = 0; c < 4; ++c, ++out)
                *out = static_cast<std::uint8_t>((sums[static_cast<std::size_t>(tx) * 4 + c] + count / 2) / count);
        }
    }

    int sourceWidth_;
    int sourceHeight_;
    Image target_;
    std::vector<int> columnStart_;                 // the first source column of each target column, and the width
    std::vector<std::uint64_t> sums_;              // one target row's worth, as a template for the open rows
    std::deque<std::vector<std::uint64_t>> open_;  // sums of target rows first_ to next_ - 1
    int row_ = 0;                                  // source rows added
    int first_ = 0;                                // the first target row not yet written
    int next_ = 0;                                 // the first target row not yet opened
};

// The sizes asked for, each filled from the rows of one decode.
class Targets {
public:
    explicit Targets(const std::vector<int>& sizes) : sizes_(sizes) {}

    // Needs at least one size, because the result of max_element is dereferenced. decodeSizes
    // turns an empty list away before it builds a Targets.
    int largest() const { return *std::max_element(sizes_.begin(), sizes_.end()); }

    // Rows of sourceWidth × sourceHeight follow, of a picture whose stored
    // size is fullWidth × fullHeight (the source may hold it already reduced).
    void start(int sourceWidth, int sourceHeight, int fullWidth, int fullHeight, bool hasAlpha) {
        const int longest = std::max(fullWidth, fullHeight);
        for (const int size : sizes_) {
            int width = sourceWidth;
            int height = sourceHeight;
            if (longest > size || sourceWidth != fullWidth || sourceHeight != fullHeight) {
                // Scaled from the stored size, not from the reduced rows, so the rounding of a
                // reduced decode doesn't add up with this one. The scale never exceeds 1. A 4000 ×
                // 3000 picture at size 200 has scale 0.05 and becomes 200 × 150; a very thin one
                // keeps at least one pixel across.
                const double scale = static_cast<double>(std::min(size, longest)) / longest;
                width = std::max(1, static_cast<int>(std::lround(fullWidth * scale)));
                height = std::max(1, static_cast<int>(std::lround(fullHeight * scale)));
            }
            shrinkers_.emplace_back(sourceWidth, sourceHeight, width, height, hasAlpha);
        }
    }

    void add(const std::uint8_t* row) {
        for (auto& shrinker : shrinkers_) shrinker.add(row);
    }

    // None unless every row came.
    std::vector<Image> finish(int orientation) {
        std::vector<Image> images;
        for (auto& shrinker : shrinkers_) {
            if (!shrinker.complete()) return {};
            images.push_back(oriented(shrinker.take(), orientation));
        }
        return images;
    }

private:
    static Image oriented(Image source, int orientation);

    std::vector<int> sizes_;
    std::vector<Shrinker> shrinkers_;
};

// Everything between setjmp and the jump is C calls, and calls on objects
// made before it, so no destructor is skipped.
// A picture much larger than wanted is decoded at 1/2, 1/4 or 1/8 of its size
// (libjpeg scales while it decodes), so a small file declaring a huge picture
// costs neither the time nor the memory of the whole.
bool decodeJpeg(std::string_view data, std::int64_t maximumPixels, Targets& targets, std::vector<std::uint8_t>& row,
                int& orientation) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    // Set after jpeg_std_error, which fills the manager with its defaults and would overwrite
    // these two.
    error.manager.error_exit = jumpOut;
    error.manager.output_message = keepQuiet;
    // Fatal libjpeg errors in the calls below land here a second time, with a nonzero value.
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    // Has to come before the header is read: libjpeg discards APP1 segments it wasn't told to
    // save, and exifOrientation would find none.
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    orientation = exifOrientation(info.marker_list);
    // Tests the stored size before decompression starts, which is when libjpeg sets aside its
    // working memory.
    if (static_cast<std::int64_t>(info.image_width) * info.image_height > maximumPixels) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    const auto longest = static_cast<std::int64_t>(std::max(info.image_width, info.image_height));
    const int wanted = targets.largest();
    // Doubles while the next step would still leave the longer side at least as long as the
    // largest size wanted. For 4000 pixels and a size of 600 it tries 2000 and 1000, then stops
    // because 500 is too small: the decode is at 1/4 and the Shrinker goes from 1000 to 600. The
    // division rounds up, as libjpeg does for its output size.
    unsigned int denominator = 1;
    while (denominator < 8 && (longest + denominator * 2 - 1) / (denominator * 2) >= wanted) denominator *= 2;
    info.scale_num = 1;
    info.scale_denom = denominator;
    // Makes libjpeg write four bytes per pixel with an opaque alpha, the layout the Shrinker
    // reads.
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    // output_width and output_height hold the reduced size only once jpeg_start_decompress has
    // run.
    targets.start(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
                  static_cast<int>(info.image_width), static_cast<int>(info.image_height), false);
    row.resize(static_cast<std::size_t>(info.output_width) * 4);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows = row.data();
        if (jpeg_read_scanlines(&info, &rows, 1) != 1) break;
        targets.add(row.data());
    }
    // If the loop broke off early, libjpeg treats finishing with rows outstanding as a fatal
    // error, so the function returns false through the jump.
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

struct PngSource {
    std::string_view data;
    // Never exceeds data.size(), which keeps the subtraction in readPng from wrapping around.
    std::size_t offset = 0;
};

// libpng requires that its error handler doesn't return; this one jumps to the setjmp in
// decodePng.
[[noreturn]] void pngFailed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarned(png_structp, png_const_charp) {}

void readPng(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > source->data.size() - source->offset) png_error(png, "cut short");
    std::memcpy(out, source->data.data() + source->offset, length);
    source->offset += length;
}

// Rows are read one at a time; only an interlaced picture, whose passes each
// touch every row, is held whole (and then within the pixel bound).
bool decodePng(std::string_view data, std::int64_t maximumPixels, Targets& targets, std::vector<std::uint8_t>& pixels) {
    PngSource source{data};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFailed, pngWarned);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // The jump buffer is set up only when info exists. Errors in the libpng calls below come back
    // here, and destroying the read struct also copes with a null info.
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, readPng);
    png_read_info(png, info);
    const auto width = png_get_image_width(png, info);
    const auto height = png_get_image_height(png, info);
    if (width == 0 || height == 0 || static_cast<std::int64_t>(width) * height > maximumPixels) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    const auto type = png_get_color_type(png, info);
    // Read before the transformations are set up. Transparency may also come from a tRNS chunk,
    // without an alpha bit in the color type; png_set_expand turns it into a real alpha channel.
    const bool hasAlpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    // These steps bring every color type to 8-bit RGBA: palettes, low bit depths and tRNS are
    // expanded, 16-bit samples scaled down, gray repeated into three channels and a missing alpha
    // filled with 0xFF. A gray pixel 40 without transparency becomes 40 40 40 FF.
    png_set_expand(png);
    png_set_scale_16(png);
    if ((type & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    if (!hasAlpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    // Must follow the transformations, since it works out the row size they lead to.
    png_read_update_info(png, info);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    // The buffers below have room for four bytes per pixel, and libpng writes as many as it
    // computed, so the two must agree before a row is read.
    if (png_get_rowbytes(png, info) != rowBytes) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    targets.start(static_cast<int>(width), static_cast<int>(height), static_cast<int>(width), static_cast<int>(height),
                  hasAlpha);
    if (passes == 1) {
        pixels.resize(rowBytes);
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, pixels.data(), nullptr);
            targets.add(pixels.data());
        }
    } else {
        pixels.resize(rowBytes * height);
        // Each pass fills in only some of the pixels, so all of them must go into the same buffer
        // before the first row is complete enough to be averaged.
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, pixels.data() + rowBytes * y, nullptr);
        for (png_uint_32 y = 0; y < height; ++y) targets.add(pixels.data() + rowBytes * y);
    }
    // Reads on to the end of the PNG, so data cut off after the last row still makes the decode
    // fail, and decodeSizes then discards the rows already collected.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// The picture as it is meant to be seen, for the eight EXIF orientations.
Image Targets::oriented(Image source, int orientation) {
    // Turning comes after shrinking, so only the small picture is rearranged. The limit on the
    // longer side holds either way, since a turn merely swaps the sides.
    if (orientation == 1) return source;
    const int w = source.width;
    const int h = source.height;
    const bool swaps = orientation >= 5;
    Image target;
    target.hasAlpha = source.hasAlpha;
    target.width = swaps ? h : w;
    target.height = swaps ? w : h;
    target.rgba.resize(source.rgba.size());
    for (int y = 0; y < target.height; ++y) {
        for (int x = 0; x < target.width; ++x) {
            int sx = x;
            int sy = y;
            // Finds the source pixel that is seen at (x, y). With orientation 6 a 3 × 2 source
            // becomes 2 × 3: target (0, 0) takes source (0, 1), the bottom left corner, and target
            // (1, 0) takes source (0, 0), a quarter turn clockwise.
            switch (orientation) {
            case 2: sx = w - 1 - x; break;
            case 3:
                sx = w - 1 - x;
                sy = h - 1 - y;
                break;
            case 4: sy = h - 1 - y; break;
            case 5:
                sx = y;
                sy = x;
                break;
            case 6:
                sx = y;
                sy = h - 1 - x;
                break;
            case 7:
                sx = w - 1 - y;
                sy = h - 1 - x;
                break;
            case 8:
                sx = w - 1 - y;
                sy = x;
                break;
            default: break;
            }
            std::memcpy(target.rgba.data() + (static_cast<std::size_t>(y) * target.width + x) * 4,
                        source.rgba.data() + (static_cast<std::size_t>(sy) * w + sx) * 4, 4);
        }
    }
    return target;
}

bool encodeJpeg(const Image& image, int quality, std::string& bytes) {
    jpeg_compress_struct info;
    JpegError error;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jumpOut;
    error.manager.output_message = keepQuiet;
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    info.input_components = 4;
    // Four bytes are read per pixel and the fourth is ignored, so colors are written as stored and
    // transparency is lost.
    info.in_color_space = JCS_EXT_RGBX;
    // The defaults depend on the input color space, so that is set first; they also reset the
    // quantization tables, so the quality follows.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // libjpeg's interface takes a non-const row although it only reads it. next_scanline moves
        // on with each row written.
        auto row = const_cast<JSAMPROW>(image.rgba.data() +
                                        static_cast<std::size_t>(info.next_scanline) * image.width * 4);
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Stores the final address and length in buffer and size; before this call they don't describe
    // the finished JPEG.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    bytes.assign(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return true;
}

bool encodePng(const Image& image, std::string& bytes) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = image.hasAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels;
    const void* source = image.rgba.data();
    // PNG_FORMAT_RGB expects three bytes per pixel, so each fourth byte is left out: two pixels go
    // from 8 bytes to 6.
    if (!image.hasAlpha) {
        pixels.reserve(image.rgba.size() / 4 * 3);
        for (std::size_t i = 0; i < image.rgba.size(); i += 4)
            pixels.insert(pixels.end(), &image.rgba[i], &image.rgba[i + 3]);
        source = pixels.data();
    }
    png_alloc_size_t size = 0;
    // With no buffer this call only reports the size needed. The second call writes the PNG and
    // sets size to the bytes used, to which the string is then cut.
    if (png_image_write_to_memory(&png, nullptr, &size, 0, source, 0, nullptr) == 0) return false;
    bytes.resize(size);
    if (png_image_write_to_memory(&png, bytes.data(), &size, 0, source, 0, nullptr) == 0) return false;
    bytes.resize(size);
    return true;
}

// The encoders work out offsets into rgba from width and height without checking, so encode has to
// make this test before it calls them.
bool isWellFormed(const Image& image) {
    return image.width > 0 && image.height > 0 &&
           image.rgba.size() == static_cast<std::size_t>(image.width) * image.height * 4;
}

}  // namespace

std::vector<Image> decodeSizes(std::string_view data, const std::vector<int>& maxPixelSizes,
                               std::int64_t maximumPixels) {
    // Otherwise the result has one image per requested size, in the same order and with repeated
    // sizes repeated, or none at all.
    if (maxPixelSizes.empty() ||
        std::any_of(maxPixelSizes.begin(), maxPixelSizes.end(), [](int size) { return size < 1; }))
        return {};
    Targets targets(maxPixelSizes);
    // Owned here and not by the decoders, so a long jump inside one of them passes over no vector
    // that needs destroying. The orientation stays 1 for a PNG.
    std::vector<std::uint8_t> buffer;
    int orientation = 1;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    bool decoded = false;
    if (data.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
        decoded = decodeJpeg(data, maximumPixels, targets, buffer, orientation);
    } else if (data.size() >= 8 && std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) == 0) {
        decoded = decodePng(data, maximumPixels, targets, buffer);
    }
    if (!decoded) return {};
    auto images = targets.finish(orientation);
    if (!std::all_of(images.begin(), images.end(), isWellFormed)) return {};
    return images;
}

std::optional<Image> decode(std::string_view data, int maxPixelSize, std::int64_t maximumPixels) {
    auto images = decodeSizes(data, {maxPixelSize}, maximumPixels);
    if (images.empty()) return std::nullopt;
    return std::move(images.front());
}

std::optional<Image> decodeFile(const fs::path& file, int maxPixelSize, std::uintmax_t maximumBytes,
                                std::int64_t maximumPixels) {
    // A file that can't be read and one that can't be decoded both give nullopt, so the caller
    // can't tell them apart.
    try {
        const auto bytes = readRegularFile(file, maximumBytes);
        if (!bytes) return std::nullopt;
        return decode(*bytes, maxPixelSize, maximumPixels);
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
}

std::string encode(const Image& image, Type type, double quality) {
    std::string bytes;
    // NaN and infinities count as 1.0 before clamping, because rounding them to an integer has no
    // defined result. 0.85 becomes 85 and 1.7 becomes 100. PNG output ignores the quality.
    const int percent = static_cast<int>(
        std::lround(std::clamp(std::isfinite(quality) ? quality : 1.0, 0.0, 1.0) * 100));
    const bool encoded = isWellFormed(image) &&
                         (type == Type::jpeg ? encodeJpeg(image, percent, bytes) : encodePng(image, bytes));
    // No file is known here, so the name is empty; write() catches this error and throws it again
    // with the target's name.
    if (!encoded) throw SpeakerImageError::unwritable("");
    return bytes;
}

void write(const Image& image, const fs::path& target, Type type, double quality) {
    const std::string name = target.filename().string();
    std::string bytes;
    try {
        // Encoding finishes before the target is touched, so a failure here leaves the old picture
        // in place.
        bytes = encode(image, type, quality);
    } catch (const SpeakerImageError&) {
        throw SpeakerImageError::unwritable(name);
    }
    // A unique temporary per write, synced, then renamed over the old picture:
    // two writers never share a file and a crash leaves the old picture whole.
    try {
        replaceFileAtomically(target, bytes);
    } catch (const fs::filesystem_error&) {
        throw SpeakerImageError::unwritable(name);
    }
}

void writeJPEG(const Image& image, const fs::path& target, double quality) {
    write(image, target, Type::jpeg, quality);
}

}  // namespace Picture

}  // namespace velmarin
