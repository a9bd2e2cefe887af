/*
 * Linear scans that keep no state between calls: matches yields ascending row indices, the order
 * position relies on to find the next match, and step can wrap a place in that list around its
 * ends.
 */
#include "transcription/TranscriptFind.h"

#include <algorithm>

#include "support/Text.h"

namespace velmarin::TranscriptFind {

std::vector<std::size_t> matches(const std::vector<std::string>& texts, std::string_view query) {
    std::vector<std::size_t> found;
    std::string trimmed = text::trimmed(query);
    // An empty needle is found in every text, so a blank query has to stop here.
    if (trimmed.empty()) {
        return found;
    }
    std::string folded = text::fold(trimmed);
    for (std::size_t index = 0; index < texts.size(); ++index) {
        if (text::fold(texts[index]).find(folded) != std::string::npos) {
            found.push_back(index);
        }
    }
    return found;
}

std::optional<std::size_t> row(double time, const std::vector<std::pair<double, double>>& spans) {
    if (spans.empty()) {
        return std::nullopt;
    }
    for (std::size_t index = 0; index < spans.size(); ++index) {
        auto [start, end] = spans[index];
        // The end is exclusive: at 5.0, spans (3, 5) and (5, 5.2) give the second, which holds
        // until 5.5.
        if (start <= time && time < std::max(end, start + 0.5)) {
            return index;
        }
    }
    // In a gap, (0, 2) and (4, 6) at 3 give 1; this is the soonest span only when starts ascend.
    for (std::size_t index = 0; index < spans.size(); ++index) {
        if (spans[index].first > time) {
            return index;
        }
    }
    return spans.size() - 1;
}

std::optional<std::size_t> position(std::size_t index, const std::vector<std::size_t>& matches) {
    if (matches.empty()) {
        return std::nullopt;
    }
    for (std::size_t at = 0; at < matches.size(); ++at) {
        if (matches[at] == index) {
            return at;
        }
    }
    for (std::size_t at = 0; at < matches.size(); ++at) {
        if (matches[at] > index) {
            return at;
        }
    }
    return matches.size() - 1;
}

// With count 5, moving 0 by -1 leaves remainder -1; adding 5 and reducing again gives 4.
std::int64_t step(std::int64_t position, std::int64_t by, std::int64_t count) {
    if (count <= 0) {
        return 0;
    }
    // C++ % takes the dividend's sign, as wanted here.
    return ((position + by) % count + count) % count;
}

}  // namespace velmarin::TranscriptFind
