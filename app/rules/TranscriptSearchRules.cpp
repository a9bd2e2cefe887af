#include "rules/TranscriptSearchRules.h"

#include "support/Text.h"

namespace velmarin::app::TranscriptSearchRules {

std::string status(const std::optional<IndexState>& index, const TranscriptSearchResult& result,
                   const std::string& query) {
    if (!index) return {};
    std::string text;
    if (!result.query.empty() && result.query == text::trimmedHorizontally(query)) {
        // Of the transcripts that search went through: a transcript written
        // since the index's count was last read is in it too.
        text = std::to_string(result.totalHits) + " hits in " + std::to_string(result.episodes.size()) + " of " +
               std::to_string(result.episodesSearched) + " transcripts";
    } else {
        text = std::to_string(index->loaded) + " transcripts";
    }
    // Search answers while the rest still loads; say so, with how far it got.
    if (!index->complete)
        text += " · indexing " + std::to_string(index->loaded) + " of " + std::to_string(index->total);
    return text;
}

Content content(const std::optional<IndexState>& index, const TranscriptSearchResult& result,
                const std::string& query) {
    if (!index || (!index->complete && index->loaded == 0)) return Content::indexing;
    if (index->complete && index->loaded == 0) return Content::noTranscripts;
    if (text::trimmed(query).empty()) return Content::prompt;
    if (!result.episodes.empty()) return Content::results;
    return Content::noResults;
}

std::string truncationRow(std::size_t truncated) {
    if (truncated == 0) return {};
    return "and " + std::to_string(truncated) + " more in this episode";
}

}  // namespace velmarin::app::TranscriptSearchRules
