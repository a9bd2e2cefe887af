#pragma once

#include <string_view>

namespace velmarin {

// How the player should open a media item. The player (app layer) maps this
// onto its media engine.
struct PlaybackAssetOptions {
    // Local files are worth an exact duration and exact seeking; for a web
    // address it would mean downloading much of the file first.
    bool preferPreciseDurationAndTiming = false;

    bool operator==(const PlaybackAssetOptions&) const = default;
};

namespace PlaybackAsset {

// Precise timing for a "file:" URL (scheme in any case), none for anything else.
PlaybackAssetOptions options(std::string_view url);

}  // namespace PlaybackAsset

}  // namespace velmarin
