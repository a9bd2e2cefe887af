#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin {

// A decoded picture: 8-bit RGBA pixels, row by row from the top left.
struct Image {
    int width = 0;                   // pixels
    int height = 0;                  // pixels
    bool hasAlpha = false;           // the source had an alpha channel
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes

    bool operator==(const Image&) const = default;
};

// Failures of storing a picture; what() is the text shown to the user.
class SpeakerImageError : public std::runtime_error {
public:
    enum class Kind { unreadable, unwritable };

    // The chosen file (its last path component) is not an image we can read.
    static SpeakerImageError unreadable(const std::string& name);
    // The image could not be written to the target (its last path component).
    static SpeakerImageError unwritable(const std::string& name);

    Kind kind() const noexcept { return kind_; }
    const std::string& name() const noexcept { return name_; }

    friend bool operator==(const SpeakerImageError& a, const SpeakerImageError& b) noexcept {
        return a.kind_ == b.kind_ && a.name_ == b.name_;
    }

private:
    SpeakerImageError(Kind kind, std::string name, const std::string& text);
    Kind kind_;
    std::string name_;
};

// Decoding pictures scaled to a size and writing them through a hidden
// temporary file. JPEG (with its EXIF orientation applied) and PNG are read.
// Stateless; any thread.
namespace Picture {

// Pictures declaring more pixels than this are refused before any is
// decoded: an outside file must not be able to ask for gigabytes of memory or
// seconds of work.
inline constexpr std::int64_t maximumSourcePixels = 100'000'000;
// Artwork comes from feeds, servers and packages and is shown at 1024 pixels
// at most: its bound is far lower than that of a picture a person chooses.
inline constexpr std::int64_t maximumArtworkPixels = 4096LL * 4096;

enum class Type { jpeg, png };

// The picture with its longest side at most maxPixelSize (never enlarged,
// aspect ratio kept); none when the bytes are not a picture we can read or
// declare more than maximumPixels. Rows are scaled as they are decoded, so
// the memory taken is that of the result, not of the stored picture.
std::optional<Image> decode(std::string_view data, int maxPixelSize, std::int64_t maximumPixels = maximumSourcePixels);
// One decode into several sizes: an image per size, in their order; none at
// all when the bytes give no picture or a size is below 1.
std::vector<Image> decodeSizes(std::string_view data, const std::vector<int>& maxPixelSizes,
                               std::int64_t maximumPixels = maximumSourcePixels);
// Only a regular file is read, and none larger than maximumBytes.
std::optional<Image> decodeFile(const std::filesystem::path& file, int maxPixelSize,
                                std::uintmax_t maximumBytes = UINTMAX_MAX,
                                std::int64_t maximumPixels = maximumSourcePixels);

// Encodes to a unique hidden temporary beside the target, syncs it and renames
// it over the target. `quality` (0 to 1) applies to JPEG. Throws
// SpeakerImageError::unwritable when encoding, writing or replacing fails (the
// old picture then stays); the temporary never stays behind.
void write(const Image& image, const std::filesystem::path& target, Type type, double quality);
void writeJPEG(const Image& image, const std::filesystem::path& target, double quality);

// The encoded bytes alone.
std::string encode(const Image& image, Type type, double quality);

}  // namespace Picture

}  // namespace velmarin
