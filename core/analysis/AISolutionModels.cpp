/*
 * Filters a service's model identifiers and picks one to propose. forAnalysis drops unsuitable
 * openAI models, then sorts and removes duplicates; recommended searches for a family name and
 * ranks the hits with numericCompare, so that version 10 beats version 9.
 */
#include "analysis/AISolutionModels.h"

#include <algorithm>
#include <array>

namespace velmarin::AISolutionModels {

namespace {

// Matched as substrings of a lowercased identifier, so entries must be lowercase. The array size
// must equal the number of entries: a spare one would be an empty view, which is found in every
// text and would exclude every model.
constexpr std::array<std::string_view, 14> openAIExclusions{
    "embedding",  "tts",        "whisper", "dall-e",  "image",   "audio", "realtime",
    "moderation", "transcribe", "search",  "davinci", "babbage", "sora",  "computer-use"};

// Changes A to Z only and ignores the locale; bytes of multi-byte characters pass through
// untouched.
std::string asciiLowercased(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return lower;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::vector<std::string> forAnalysis(const std::vector<std::string>& models, LLMProviderKind provider) {
    std::vector<std::string> kept;
    for (const auto& model : models) {
        if (provider == LLMProviderKind::openAI) {
            const auto lower = asciiLowercased(model);
            const bool excluded = std::any_of(
                openAIExclusions.begin(), openAIExclusions.end(),
                [&](std::string_view word) { return lower.find(word) != std::string::npos; });
            if (excluded) continue;
        }
        kept.push_back(model);
    }
    std::sort(kept.begin(), kept.end());
    // unique removes only neighbouring repeats, so it needs the sort before it.
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    return kept;
}

int numericCompare(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t endA = i, endB = j;
            while (endA < a.size() && isDigit(a[endA])) ++endA;
            while (endB < b.size() && isDigit(b[endB])) ++endB;
            // Compare by value: skip leading zeros, then the longer run is larger.
            std::size_t startA = i, startB = j;
            while (startA + 1 < endA && a[startA] == '0') ++startA;
            while (startB + 1 < endB && b[startB] == '0') ++startB;
            const auto digitsA = a.substr(startA, endA - startA), digitsB = b.substr(startB, endB - startB);
            // Comparing lengths, then digits, avoids converting to an integer, so a run of any
            // length cannot overflow. For "m-9" and "m-10" the lengths 1 and 2 give -1.
            if (digitsA.size() != digitsB.size()) return digitsA.size() < digitsB.size() ? -1 : 1;
            if (const int order = digitsA.compare(digitsB); order != 0) return order < 0 ? -1 : 1;
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    // One text is a prefix of the other up to leading zeros, and the longer one is greater. Zero
    // does not mean identical: "m-07" and "m-7" compare equal.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

std::optional<std::string> recommended(const std::vector<std::string>& models, LLMProviderKind provider) {
    std::string_view family;
    if (provider == LLMProviderKind::anthropic) family = "haiku";
    if (provider == LLMProviderKind::openAI) family = "luna";
    if (!family.empty()) {
        const std::string* best = nullptr;
        for (const auto& model : models) {
            if (asciiLowercased(model).find(family) == std::string::npos) continue;
            // Strictly greater, so the earlier of two equal identifiers stays. The pointer refers
            // into models, which outlives the loop.
            if (!best || numericCompare(model, *best) > 0) best = &model;
        }
        if (best) return *best;
    }
    if (models.empty()) return std::nullopt;
    return models.front();
}

}  // namespace velmarin::AISolutionModels
