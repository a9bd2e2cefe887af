/*
 * Maps an episode to its kept file and a link to a file extension. Both lookups have a quiet
 * fallback instead of an error: a missing file gives none, an unknown type gives "mp3".
 */
#include "pipeline/AudioFiles.h"

#include <algorithm>
#include <system_error>

#include "support/ByteCountFormatter.h"
#include "support/PlainFileName.h"

namespace velmarin::AudioFiles {

namespace {

// Changes only A to Z, whatever the locale; other bytes, including those of UTF-8 sequences, stay
// as they are.
std::string asciiLowercased(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

struct MimeExtension {
    std::string_view mimeType;
    std::string_view extension;
};

// Keys must be lower case, because the lookup lowers its input first. Each extension here is also
// in knownExtensions, which the sweep for stale audio relies on.
constexpr MimeExtension mimeTable[] = {
    {"audio/mpeg", "mp3"},  {"audio/mp3", "mp3"},       {"audio/mpeg3", "mp3"}, {"audio/mp4", "m4a"},
    {"audio/x-m4a", "m4a"}, {"audio/m4a", "m4a"},       {"audio/aac", "m4a"},   {"audio/aacp", "m4a"},
    {"audio/ogg", "ogg"},   {"application/ogg", "ogg"}, {"audio/opus", "opus"}, {"audio/wav", "wav"},
    {"audio/x-wav", "wav"}, {"audio/wave", "wav"},      {"audio/flac", "flac"}, {"audio/x-flac", "flac"},
};

}  // namespace

std::optional<std::filesystem::path> localPath(const EpisodeRef& episode, const PodcastFolder& folder) {
    if (episode.audioState != AudioState::downloaded || !episode.audioFileName) return std::nullopt;
    if (!isPlainFileName(*episode.audioFileName)) return std::nullopt;
    auto candidate = folder.audioDirectory() / *episode.audioFileName;
    // With the error code, a folder that can't be read counts as a missing file instead of
    // throwing.
    std::error_code error;
    if (!std::filesystem::exists(candidate, error)) return std::nullopt;
    return candidate;
}

std::string fileExtension(const Url& url, const std::optional<std::string>& mimeType) {
    const std::string own = asciiLowercased(url.pathExtension());
    if (std::ranges::find(knownExtensions, own) != knownExtensions.end()) return own;
    if (!mimeType) return "mp3";
    const std::string lower = asciiLowercased(*mimeType);
    std::string_view rest(lower);
    // The first non-empty piece decides: "audio/ogg; codecs=opus" is cut at the semicolon and
    // gives "ogg", while ";audio/wav" skips the empty piece and gives "wav".
    while (!rest.empty()) {
        const auto cut = rest.find(';');
        const auto piece = rest.substr(0, cut);
        if (!piece.empty()) {
            for (const auto& row : mimeTable)
                if (row.mimeType == piece) return std::string(row.extension);
            return "mp3";
        }
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    return "mp3";
}

std::string bytes(std::int64_t count) { return formatByteCount(count); }

}  // namespace velmarin::AudioFiles
