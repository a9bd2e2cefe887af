#include "speakers/Picture.h"

#include <fcntl.h>
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void jumpOut(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void keepQuiet(j_common_ptr) {}

// The EXIF orientation (1 to 8) of an APP1 segment; 1 when there is none or it is damaged.
int exifOrientation(const jpeg_saved_marker_ptr markers) {
    for (auto marker = markers; marker != nullptr; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1 || marker->data_length < 14 ||
            std::memcmp(marker->data, "Exif\0\0", 6) != 0) {
            continue;
        }
        const std::uint8_t* tiff = marker->data + 6;
        const std::size_t size = marker->data_length - 6;
        const bool little = tiff[0] == 'I' && tiff[1] == 'I';
        if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
        const auto read16 = [&](std::size_t at) -> std::uint32_t {
            return little ? tiff[at] | tiff[at + 1] << 8 : tiff[at] << 8 | tiff[at + 1];
        };
        const auto read32 = [&](std::size_t at) -> std::uint32_t {
            return little ? read16(at) | read16(at + 2) << 16 : read16(at) << 16 | read16(at + 2);
        };
        const std::size_t directory = read32(4);
        if (directory > size || size - directory < 2) return 1;
        const std::size_t count = read16(directory);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t entry = directory + 2 + i * 12;
            if (entry > size || size - entry < 12) return 1;
            if (read16(entry) == 0x0112) {
                const auto value = read16(entry + 8);
                return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
            }
        }
    }
    return 1;
}

// Everything between setjmp and the jump is C calls on memory owned by the
// caller, so no destructor is skipped.
// A picture much larger than wanted is decoded at 1/2, 1/4 or 1/8 of its size
// (libjpeg scales while it decodes), so a small file declaring a huge picture
// costs neither the time nor the memory of the whole. `fullWidth` and
// `fullHeight` give the stored size, from which the final size is reckoned.
bool decodeJpeg(std::string_view data, int maxPixelSize, Image& image, int& orientation, int& fullWidth,
                int& fullHeight) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jumpOut;
    error.manager.output_message = keepQuiet;
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    orientation = exifOrientation(info.marker_list);
    if (static_cast<std::int64_t>(info.image_width) * info.image_height > maximumSourcePixels) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    fullWidth = static_cast<int>(info.image_width);
    fullHeight = static_cast<int>(info.image_height);
    const auto longest = static_cast<std::int64_t>(std::max(info.image_width, info.image_height));
    unsigned int denominator = 1;
    while (denominator < 8 && (longest + denominator * 2 - 1) / (denominator * 2) >= maxPixelSize) denominator *= 2;
    info.scale_num = 1;
    info.scale_denom = denominator;
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    image.width = static_cast<int>(info.output_width);
    image.height = static_cast<int>(info.output_height);
    image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.rgba.data() + static_cast<std::size_t>(info.output_scanline) * image.width * 4;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

bool decodePng(std::string_view data, Image& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&png, data.data(), data.size()) == 0) return false;
    if (static_cast<std::int64_t>(png.width) * png.height > maximumSourcePixels) {
        png_image_free(&png);
        return false;
    }
    image.hasAlpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    png.format = PNG_FORMAT_RGBA;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgba.resize(PNG_IMAGE_SIZE(png));
    if (png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr) == 0) {
        png_image_free(&png);
        return false;
    }
    return true;
}

// Area averaging: every source pixel counts toward the one target pixel it falls in.
// The picture's size is fullWidth × fullHeight, though the source may hold it
// already reduced.
Image scaledDown(const Image& source, int maxPixelSize, int fullWidth, int fullHeight) {
    const int longest = std::max(fullWidth, fullHeight);
    if (longest <= maxPixelSize && source.width == fullWidth && source.height == fullHeight) return source;
    const double scale = static_cast<double>(std::min(maxPixelSize, longest)) / longest;
    Image target;
    target.hasAlpha = source.hasAlpha;
    target.width = std::max(1, static_cast<int>(std::lround(fullWidth * scale)));
    target.height = std::max(1, static_cast<int>(std::lround(fullHeight * scale)));
    if (target.width == source.width && target.height == source.height) return source;
    target.rgba.resize(static_cast<std::size_t>(target.width) * target.height * 4);
    for (int ty = 0; ty < target.height; ++ty) {
        const int y0 = static_cast<int>(static_cast<std::int64_t>(ty) * source.height / target.height);
        const int y1 = std::max(y0 + 1,
                                static_cast<int>(static_cast<std::int64_t>(ty + 1) * source.height / target.height));
        for (int tx = 0; tx < target.width; ++tx) {
            const int x0 = static_cast<int>(static_cast<std::int64_t>(tx) * source.width / target.width);
            const int x1 = std::max(x0 + 1,
                                    static_cast<int>(static_cast<std::int64_t>(tx + 1) * source.width / target.width));
            std::uint64_t sums[4] = {};
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* pixel = source.rgba.data() + (static_cast<std::size_t>(y) * source.width + x0) * 4;
                for (int x = x0; x < x1; ++x, pixel += 4) {
                    for (int c = 0; c < 4; ++c) sums[c] += pixel[c];
                }
            }
            const std::uint64_t count = static_cast<std::uint64_t>(y1 - y0) * (x1 - x0);
            std::uint8_t* out = target.rgba.data() + (static_cast<std::size_t>(ty) * target.width + tx) * 4;
            for (int c = 0; c < 4; ++c) out[c] = static_cast<std::uint8_t>((sums[c] + count / 2) / count);
        }
    }
    return target;
}

// The picture as it is meant to be seen, for the eight EXIF orientations.
Image oriented(const Image& source, int orientation) {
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
    info.in_color_space = JCS_EXT_RGBX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        auto row = const_cast<JSAMPROW>(image.rgba.data() +
                                        static_cast<std::size_t>(info.next_scanline) * image.width * 4);
        jpeg_write_scanlines(&info, &row, 1);
    }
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
    if (!image.hasAlpha) {
        pixels.reserve(image.rgba.size() / 4 * 3);
        for (std::size_t i = 0; i < image.rgba.size(); i += 4)
            pixels.insert(pixels.end(), &image.rgba[i], &image.rgba[i + 3]);
        source = pixels.data();
    }
    png_alloc_size_t size = 0;
    if (png_image_write_to_memory(&png, nullptr, &size, 0, source, 0, nullptr) == 0) return false;
    bytes.resize(size);
    if (png_image_write_to_memory(&png, bytes.data(), &size, 0, source, 0, nullptr) == 0) return false;
    bytes.resize(size);
    return true;
}

bool isWellFormed(const Image& image) {
    return image.width > 0 && image.height > 0 &&
           image.rgba.size() == static_cast<std::size_t>(image.width) * image.height * 4;
}

}  // namespace

std::optional<Image> decode(std::string_view data, int maxPixelSize) {
    if (maxPixelSize < 1) return std::nullopt;
    Image image;
    int orientation = 1;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    int fullWidth = 0;
    int fullHeight = 0;
    if (data.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
        if (!decodeJpeg(data, maxPixelSize, image, orientation, fullWidth, fullHeight)) return std::nullopt;
    } else if (data.size() >= 8 && std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) == 0) {
        if (!decodePng(data, image)) return std::nullopt;
        fullWidth = image.width;
        fullHeight = image.height;
    } else {
        return std::nullopt;
    }
    if (!isWellFormed(image)) return std::nullopt;
    return oriented(scaledDown(image, maxPixelSize, fullWidth, fullHeight), orientation);
}

std::optional<Image> decodeFile(const fs::path& file, int maxPixelSize, std::uintmax_t maximumBytes) {
    try {
        const auto bytes = readRegularFile(file, maximumBytes);
        if (!bytes) return std::nullopt;
        return decode(*bytes, maxPixelSize);
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
}

std::string encode(const Image& image, Type type, double quality) {
    std::string bytes;
    const int percent = static_cast<int>(
        std::lround(std::clamp(std::isfinite(quality) ? quality : 1.0, 0.0, 1.0) * 100));
    const bool encoded = isWellFormed(image) &&
                         (type == Type::jpeg ? encodeJpeg(image, percent, bytes) : encodePng(image, bytes));
    if (!encoded) throw SpeakerImageError::unwritable("");
    return bytes;
}

void write(const Image& image, const fs::path& target, Type type, double quality) {
    const std::string name = target.filename().string();
    std::string bytes;
    try {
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
