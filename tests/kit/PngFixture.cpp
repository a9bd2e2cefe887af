/*
 * Encodes 8-bit grey pictures with libpng into a string in memory. The two public functions only
 * supply a rule for the grey of pixel (x, y); writeGreyRows does the whole encoding and asks that
 * rule for the pixels row by row.
 */
#include "PngFixture.h"

#include <csetjmp>
#include <functional>
#include <stdexcept>
#include <vector>

#include <png.h>

namespace velmarin::testkit {

namespace {

void appendPngBytes(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// Needed though it does nothing: given a null flush function, libpng falls back to its own, which
// treats the I/O pointer as a FILE.
void flushNothing(png_structp) {}

std::string writeGreyRows(int width, int height, bool interlaced, const std::function<std::uint8_t(int, int)>& grey) {
    std::string bytes;
    std::vector<png_byte> row(static_cast<std::size_t>(width));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler set, libpng reports a failure by jumping back here, for example when
    // the width or height is 0.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("the fixture PNG could not be written");
    }
    png_set_write_fn(png, &bytes, appendPngBytes, flushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_GRAY,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Gives 7 for Adam7 and 1 otherwise. libpng takes full rows in every pass and picks the pixels
    // itself, so `grey` is asked seven times for an interlaced pixel and must answer the same each
    // time.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) row[static_cast<std::size_t>(x)] = grey(x, y);
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

}  // namespace

std::string greyPng(int width, int height, std::uint8_t grey, bool interlaced) {
    return writeGreyRows(width, height, interlaced, [grey](int, int) { return grey; });
}

std::string patternPng(int width, int height, bool interlaced) {
    // Pixel (20, 10) gets (140 + 130) % 256 = 14.
    return writeGreyRows(width, height, interlaced,
                         [](int x, int y) { return static_cast<std::uint8_t>((x * 7 + y * 13) % 256); });
}

}  // namespace velmarin::testkit
