#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "transcription/TranscriptIndex.h"

namespace velmarin::app {

// What the transcript search shows around its results.
namespace TranscriptSearchRules {

inline constexpr int pauseMilliseconds = 150;  // after a keystroke, before searching
inline constexpr int maxHitsPerEpisode = 40;
inline constexpr int maxEpisodes = 300;

enum class Content { indexing, noTranscripts, prompt, results, noResults };

// How far the index has loaded; `loaded` may grow while `total` stays.
struct IndexState {
    std::size_t loaded = 0;
    std::size_t total = 0;
    bool complete = false;
};

// None while nothing is known of the index yet. The hits are counted against
// the transcripts their search went through, the rest against `index`.
std::string status(const std::optional<IndexState>& index, const TranscriptSearchResult& result,
                   const std::string& query);
Content content(const std::optional<IndexState>& index, const TranscriptSearchResult& result, const std::string& query);
// The last row of an episode's hits; empty when nothing was left out.
std::string truncationRow(std::size_t truncated);

}  // namespace TranscriptSearchRules
}  // namespace velmarin::app
