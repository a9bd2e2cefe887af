/*
 * Exercises the picture code from encoded bytes to pixels and back: decoding with a size limit,
 * scaling, pixel bounds, JPEG orientation, and writing JPEG files. Most tests draw a small image
 * in memory, encode it, decode it again and compare sizes or sample colours. PNG is used where
 * pixels must match exactly, while JPEG results are judged by a tolerant colour test because the
 * format is lossy. The last two tests work in a temporary folder and also check what is left in it
 * after successful and failed writes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "kit/PngFixture.h"
#include "speakers/Picture.h"
#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;

// Left half red, right half blue; wide blocks so JPEG keeps them apart.
Image halves(int width, int height) {
    Image image{width, height, false, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool left = x < width / 2;
            image.rgba.insert(image.rgba.end(),
                              {std::uint8_t(left ? 220 : 20), 20, std::uint8_t(left ? 20 : 220), 255});
        }
    }
    return image;
}

// Four bytes per pixel, rows without padding. The thresholds lie well between the two drawn
// colours (red 220 against 20, blue 20 against 220), so JPEG's small colour shifts don't change
// the answer.
bool isRed(const Image& image, int x, int y) {
    const auto* p = image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
    return p[0] > 150 && p[2] < 90;
}

// A JPEG whose EXIF block says how to turn it: an APP1 segment right after the
// start-of-image marker, big-endian, one IFD entry for the orientation.
std::string withOrientation(const std::string& jpeg, int orientation) {
    // The explicit lengths are needed because the literals contain zero bytes, at which a plain
    // conversion would stop. The orientation is a 16-bit value, so in big-endian order it fills
    // the first two of the four value bytes; the last four zeros say that no further directory
    // follows.
    const std::string tiff = std::string("MM\0*\0\0\0\x08", 8) + std::string("\0\x01", 2) +
                             std::string("\x01\x12\0\x03\0\0\0\x01", 8) +
                             std::string{'\0', static_cast<char>(orientation), '\0', '\0'} + std::string(4, '\0');
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    // A JPEG segment's length counts its own two bytes but not the marker: 6 + 26 bytes of payload
    // give 34, stored high byte first.
    const std::size_t length = payload.size() + 2;
    const std::string segment = std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) +
                                static_cast<char>(length & 0xFF) + payload;
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

TEST(PictureTest, PngRoundTripsExactlyAndKeepsItsAlpha) {
    // The last pixel is fully transparent yet has the colour 21, 22, 23, which must survive: a
    // decoder that premultiplied by alpha would lose it.
    Image image{3, 2, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 0}};
    EXPECT_EQ(Picture::decode(Picture::encode(image, Picture::Type::png, 1), 1024), image);
    image.hasAlpha = false;
    // Without an alpha channel the decoder fills in 255, and the comparison covers those bytes, so
    // the source must hold them too.
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
    EXPECT_EQ(Picture::decode(Picture::encode(image, Picture::Type::png, 1), 1024), image);
}

TEST(PictureTest, LargePicturesAreScaledDownAndSmallOnesKept) {
    // The longer side is brought down to the maximum and the other follows in proportion, rounded
    // to the nearest: 2000 * 1024 / 3000 = 682.7 gives 683. No side falls below one pixel, and
    // nothing is enlarged.
    const struct {
        int width, height, maximum, expectedWidth, expectedHeight;
    } cases[] = {
        {3000, 2000, 1024, 1024, 683},
        {200, 3000, 1024, 68, 1024},
        {50, 40, 1024, 50, 40},
        {1024, 1024, 1024, 1024, 1024},
        {40, 20, 1, 1, 1},
        // Far larger than wanted (a JPEG is then decoded at an eighth): the size still follows the whole.
        {4000, 2500, 100, 100, 63},
    };
    for (const auto& c : cases) {
        const auto image = halves(c.width, c.height);
        for (const auto type : {Picture::Type::png, Picture::Type::jpeg}) {
            const auto decoded = Picture::decode(Picture::encode(image, type, 0.85), c.maximum);
            ASSERT_TRUE(decoded) << c.width << "x" << c.height;
            EXPECT_EQ(decoded->width, c.expectedWidth) << c.width << "x" << c.height;
            EXPECT_EQ(decoded->height, c.expectedHeight) << c.width << "x" << c.height;
            EXPECT_EQ(decoded->rgba.size(), static_cast<std::size_t>(c.expectedWidth) * c.expectedHeight * 4);
        }
    }
    const auto scaled = Picture::decode(Picture::encode(halves(400, 200), Picture::Type::png, 1), 100);
    ASSERT_TRUE(scaled);
    // The result is 100 by 50 with the colours meeting at x = 50, so both samples lie far from the
    // blended edge.
    EXPECT_TRUE(isRed(*scaled, 10, 25));
    EXPECT_FALSE(isRed(*scaled, 90, 25));
}

// Every source pixel counts toward the one target pixel it falls in, and the
// average is rounded to the nearest: three columns become two, the second
// taking two of them.
TEST(PictureTest, ScalingAveragesTheSourcePixelsOfEachTargetPixel) {
    // Row by row, the top row is 10, 20, 31 and the bottom row 11, 40, 50. The first target pixel
    // averages 10 and 11 to 10.5, rounded to 11; the second averages 20, 31, 40 and 50 to 35.25,
    // rounded to 35. Green is one higher throughout, giving 12 and 36.
    const std::uint8_t reds[] = {10, 20, 31, 11, 40, 50};
    Image image{3, 2, true, {}};
    for (const auto red : reds) image.rgba.insert(image.rgba.end(), {red, std::uint8_t(red + 1), 0, 255});
    const auto scaled = Picture::decode(Picture::encode(image, Picture::Type::png, 1), 2);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(*scaled, (Image{2, 1, true, {11, 12, 0, 255, 35, 36, 0, 255}}));
}

// One decode into several sizes gives each what a decode of its own would;
// an interlaced PNG gives the same pixels as a plain one.
TEST(PictureTest, OneDecodeGivesEverySizeAsItsOwnDecodeWould) {
    // The first size exceeds the picture, so that result is the unscaled whole, whose pixels can
    // be checked one by one below.
    const std::vector<int> sizes = {1024, 160, 96, 1};
    const auto plain = Picture::decodeSizes(testkit::patternPng(301, 203, false), sizes);
    ASSERT_EQ(plain.size(), sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_EQ(plain[i], Picture::decode(testkit::patternPng(301, 203, false), sizes[i])) << sizes[i];
    }
    EXPECT_EQ(Picture::decodeSizes(testkit::patternPng(301, 203, true), sizes), plain);
    const auto& whole = plain[0];
    ASSERT_EQ(whole.width, 301);
    ASSERT_EQ(whole.height, 203);
    EXPECT_FALSE(whole.hasAlpha);
    for (const auto& [x, y] : {std::pair{0, 0}, {300, 0}, {17, 150}, {300, 202}}) {
        const auto* pixel = whole.rgba.data() + (static_cast<std::size_t>(y) * 301 + x) * 4;
        // The fixture's grey follows from the position: at (300, 202) it is 2100 + 2626 = 4726,
        // which leaves 118 modulo 256. The corners would expose a shifted row or column.
        const auto grey = static_cast<std::uint8_t>((x * 7 + y * 13) % 256);
        EXPECT_EQ(std::vector<std::uint8_t>(pixel, pixel + 4), (std::vector<std::uint8_t>{grey, grey, grey, 255}))
            << x << "," << y;
    }

    // A JPEG is decoded once at the scale of the largest size.
    const auto jpeg = Picture::encode(halves(3000, 2000), Picture::Type::jpeg, 0.85);
    const auto both = Picture::decodeSizes(jpeg, {1024, 100});
    ASSERT_EQ(both.size(), 2U);
    EXPECT_EQ(std::pair(both[0].width, both[0].height), std::pair(1024, 683));
    EXPECT_EQ(std::pair(both[1].width, both[1].height), std::pair(100, 67));
    EXPECT_TRUE(isRed(both[1], 10, 30));
    EXPECT_FALSE(isRed(both[1], 90, 30));

    // One unusable size empties the whole result, even though 160 alone would be fine; results are
    // matched to sizes by index, so none may be dropped singly.
    EXPECT_TRUE(Picture::decodeSizes(testkit::patternPng(30, 20, false), {160, 0}).empty());
    EXPECT_TRUE(Picture::decodeSizes(testkit::patternPng(30, 20, false), {}).empty());
}

// The bound is read from the picture's header, before any pixel is decoded.
TEST(PictureTest, PicturesDeclaringMorePixelsThanTheBoundAreRefused) {
    const std::string png = Picture::encode(halves(20, 10), Picture::Type::png, 1);
    const std::string jpeg = Picture::encode(halves(20, 10), Picture::Type::jpeg, 1);
    for (const auto& data : {png, jpeg}) {
        // The picture has 20 * 10 = 200 pixels, and the bound is inclusive: 200 passes, 199
        // doesn't. It limits the declared pixels, not the size asked for.
        EXPECT_TRUE(Picture::decode(data, 160, 200));
        EXPECT_FALSE(Picture::decode(data, 160, 199));
    }
    // 4096 * 4096 is 16,777,216 pixels; one more column adds 4096 and has to cross the artwork
    // bound.
    const auto atBound = testkit::greyPng(4096, 4096);
    const auto past = testkit::greyPng(4097, 4096);
    const auto artwork = Picture::decode(atBound, 160, Picture::maximumArtworkPixels);
    ASSERT_TRUE(artwork);
    EXPECT_EQ(std::pair(artwork->width, artwork->height), std::pair(160, 160));
    EXPECT_FALSE(Picture::decode(past, 160, Picture::maximumArtworkPixels));
    EXPECT_TRUE(Picture::decode(past, 160)) << "a picture a person chose may be larger";
}

TEST(PictureTest, JpegOrientationIsApplied) {
    const std::string jpeg = Picture::encode(halves(32, 16), Picture::Type::jpeg, 0.95);
    // Width and height are those after turning, so orientations 6 and 8 swap them. The sample
    // points are given in the turned picture and lie 12 pixels from where the colours meet.
    const struct {
        int orientation;
        int width, height;
        int redX, redY, blueX, blueY;
    } cases[] = {
        {1, 32, 16, 4, 8, 28, 8},  // as stored
        {3, 32, 16, 28, 8, 4, 8},  // upside down
        {2, 32, 16, 28, 8, 4, 8},  // mirrored
        {6, 16, 32, 8, 4, 8, 28},  // turned a quarter clockwise: the left half on top
        {8, 16, 32, 8, 28, 8, 4},  // a quarter the other way: the left half at the bottom
        {9, 32, 16, 4, 8, 28, 8},  // no such orientation: as stored
    };
    for (const auto& c : cases) {
        const auto image = Picture::decode(withOrientation(jpeg, c.orientation), 1024);
        ASSERT_TRUE(image) << c.orientation;
        EXPECT_EQ(image->width, c.width) << c.orientation;
        EXPECT_EQ(image->height, c.height) << c.orientation;
        EXPECT_TRUE(isRed(*image, c.redX, c.redY)) << c.orientation;
        EXPECT_FALSE(isRed(*image, c.blueX, c.blueY)) << c.orientation;
    }
}

TEST(PictureTest, WhatIsNotAPictureDecodesToNothing) {
    const std::string png = Picture::encode(halves(8, 8), Picture::Type::png, 1);
    const std::string jpeg = Picture::encode(halves(8, 8), Picture::Type::jpeg, 1);
    // The two cut-off pictures start with a genuine header, so recognising the format isn't
    // enough: incomplete data must give no picture rather than a partly filled one.
    for (const std::string& data : {std::string(), std::string("GIF89a"), std::string("{\"json\": true}"),
                                    png.substr(0, png.size() / 2), jpeg.substr(0, 20)}) {
        EXPECT_FALSE(Picture::decode(data, 1024)) << data.size();
    }
    EXPECT_FALSE(Picture::decode(png, 0));
    EXPECT_FALSE(Picture::decodeFile("/nonexistent/picture.png", 1024));
}

TEST(PictureTest, WriteReplacesTheTargetThroughAHiddenPartialFile) {
    TemporaryFolder temp("picture-");
    const auto target = temp.path() / "artwork.jpg";
    // The old content is not a picture, so a successful decode below can only come from the new
    // file.
    writeFileAtomically(target, "old");
    Picture::writeJPEG(halves(16, 8), target, 0.85);
    const auto read = Picture::decodeFile(target, 1024);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width, 16);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp.path())) names.push_back(entry.path().filename());
    // Only the target may remain: a leftover partial file would show up in this listing.
    EXPECT_EQ(names, std::vector<std::string>{"artwork.jpg"});

    try {
        // The parent folder doesn't exist and isn't created. The error carries just the file name,
        // not the whole path.
        Picture::writeJPEG(halves(16, 8), temp.path() / "missing" / "face.jpg", 0.85);
        ADD_FAILURE();
    } catch (const SpeakerImageError& error) {
        EXPECT_EQ(error, SpeakerImageError::unwritable("face.jpg"));
        EXPECT_STREQ(error.what(), "The image could not be written to “face.jpg”.");
    }
    // A 2 by 2 image needs 16 bytes of pixels and this one has 3, so the write must throw before
    // the existing target is touched.
    EXPECT_THROW(Picture::writeJPEG(Image{2, 2, false, {1, 2, 3}}, target, 0.85), SpeakerImageError);
    EXPECT_TRUE(Picture::decodeFile(target, 1024)) << "a failed write keeps the old picture";
    EXPECT_STREQ(SpeakerImageError::unreadable("a.txt").what(),
                 "“a.txt” is not an image Velmarin can read. Choose a JPEG, PNG, HEIC, or another image file.");
}

// Another writer's temporary file beside the target is never taken over, and a
// target that can't be replaced stays as it was.
TEST(PictureTest, WritersShareNoTemporaryFile) {
    TemporaryFolder temp("picture-");
    const auto target = temp.path() / "face.jpg";
    // This name is the obvious one for a partial file of the target, so a writer using it blindly
    // would overwrite or rename the other's data.
    writeFileAtomically(temp.path() / ".face.jpg.partial", "another writer");
    Picture::writeJPEG(halves(16, 8), target, 0.85);
    Picture::writeJPEG(halves(8, 8), target, 0.85);
    EXPECT_EQ(Picture::decodeFile(target, 1024)->width, 8);
    EXPECT_EQ(readFile(temp.path() / ".face.jpg.partial"), "another writer");

    const auto taken = temp.path() / "taken.jpg";
    // A folder with something in it can't be replaced by a file, which makes the final step of the
    // write fail.
    fs::create_directories(taken / "inside");
    EXPECT_THROW(Picture::writeJPEG(halves(16, 8), taken, 0.85), SpeakerImageError);
    EXPECT_TRUE(fs::is_directory(taken / "inside"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp.path())) names.push_back(entry.path().filename());
    // Directory iteration has no specified order, so the names are sorted before comparing. The
    // list also shows that the failed write removed its own temporary file.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".face.jpg.partial", "face.jpg", "taken.jpg"}));
}

}  // namespace
}  // namespace velmarin
