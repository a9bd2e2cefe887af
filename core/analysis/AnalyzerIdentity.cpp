/*
 * Works out whether a stored analysis matches what the current settings would send. The
 * constructor fixes the prompt, provider, model and their fingerprint. standing() compares a
 * stored fingerprint with that one, then recomputes fingerprints of the same prompt for other
 * provider kinds and model names. Results are kept in a mutex-guarded memory shared by copies,
 * which hold the same prompt and model and so reach the same answers.
 */
#include "analysis/AnalyzerIdentity.h"

#include "analysis/PromptAssembler.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <mutex>
#include <unordered_map>
#include <vector>

namespace velmarin {

// Never forgets: one entry per distinct stored (fingerprint, model) pair.
class AnalyzerIdentity::Memory {
public:
    // Returns a copy, so the caller holds nothing inside the map after the lock is released. Two
    // threads may both miss and work out the same key; they store the same answer.
    std::optional<AnalysisStanding> find(const std::string& key) {
        std::lock_guard lock(mutex_);
        const auto found = known_.find(key);
        if (found == known_.end()) return std::nullopt;
        return found->second;
    }

    void store(const std::string& key, AnalysisStanding standing) {
        std::lock_guard lock(mutex_);
        known_[key] = standing;
    }

    std::size_t size() {
        std::lock_guard lock(mutex_);
        return known_.size();
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::string, AnalysisStanding> known_;
};

// fingerprint_ is computed from prompt_, provider_ and model_, so these must stay declared before
// it in the class. Each construction starts a fresh memory, because remembered answers hold only
// for this prompt and model.
AnalyzerIdentity::AnalyzerIdentity(const AnalyzerConfig& config, std::string_view podcastTitle)
    : prompt_(PromptAssembler::systemPrompt(config, podcastTitle)), provider_(config.provider), model_(config.model),
      fingerprint_(PromptAssembler::fingerprint(prompt_, rawValue(provider_), model_)),
      memory_(std::make_shared<Memory>()) {}

AnalysisStanding AnalyzerIdentity::standing(const std::optional<std::string>& storedFingerprint,
                                            const std::optional<std::string>& storedModel) const {
    if (!storedFingerprint || storedFingerprint->empty()) return AnalysisStanding::oldPrompt;
    if (*storedFingerprint == fingerprint_) return AnalysisStanding::current;

    const std::string model = storedModel.value_or("");
    // The zero byte keeps the two parts apart. Without it, "ab" with "c" and "a" with "bc" would
    // share one entry.
    std::string key = *storedFingerprint;
    key.push_back('\0');
    key += model;
    if (auto known = memory_->find(key)) return *known;

    // The current model covers a change of provider alone, and the stored name covers a change of
    // model. The undated form is tried because a reply may report "claude-x-20250514" when the
    // request, and so the fingerprint, named "claude-x".
    std::vector<std::string> candidates{model_};
    if (!model.empty()) {
        candidates.push_back(model);
        candidates.push_back(withoutDate(model));
    }
    AnalysisStanding answer = AnalysisStanding::oldPrompt;
    for (LLMProviderKind kind : allLLMProviderKinds) {
        for (const auto& candidate : candidates) {
            if (PromptAssembler::fingerprint(prompt_, rawValue(kind), candidate) == *storedFingerprint) {
                answer = AnalysisStanding::otherModel;
                break;
            }
        }
        if (answer == AnalysisStanding::otherModel) break;
    }
    // A failed search is remembered too, as it is the costliest case: every candidate is tried
    // with every provider kind.
    memory_->store(key, answer);
    return answer;
}

std::size_t AnalyzerIdentity::rememberedStandings() const { return memory_->size(); }

std::string AnalyzerIdentity::withoutDate(std::string_view model) {
    // Scalars of the name, so that "characters" below are whole scalars.
    std::vector<UChar32> scalars;
    std::vector<std::size_t> offsets;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(model.data());
    const auto length = static_cast<std::int32_t>(model.size());
    // U8_NEXT moves offset past each scalar and gives a negative value for malformed bytes. The
    // start offsets let the final cut fall on a scalar boundary.
    for (std::int32_t offset = 0; offset < length;) {
        offsets.push_back(static_cast<std::size_t>(offset));
        UChar32 c = 0;
        U8_NEXT(bytes, offset, length, c);
        scalars.push_back(c);
    }
    std::size_t tail = 0;
    // Counts the numeric characters and hyphens at the end of the name: 9 for "claude-x-20250514",
    // 11 for "m-2025-05-14".
    while (tail < scalars.size()) {
        const UChar32 c = scalars[scalars.size() - 1 - tail];
        const bool numeric = c >= 0 && (u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE);
        if (!numeric && c != '-') break;
        ++tail;
    }
    // The sizes are a hyphen plus "2025-05-14" and a hyphen plus "20250514".
    for (std::size_t size : {std::size_t{11}, std::size_t{9}}) {
        if (tail < size) continue;
        const std::size_t start = scalars.size() - size;
        if (scalars[start] != '-') continue;
        std::vector<UChar32> digits;
        std::vector<std::size_t> groups{0};
        for (std::size_t i = start + 1; i < scalars.size(); ++i) {
            if (scalars[i] == '-') {
                if (groups.back() != 0) groups.push_back(0);
                continue;
            }
            digits.push_back(scalars[i]);
            ++groups.back();
        }
        if (!groups.empty() && groups.back() == 0) groups.pop_back();
        bool bodyHasHyphen = false;
        for (std::size_t i = start + 1; i < scalars.size(); ++i) bodyHasHyphen |= scalars[i] == '-';
        if (size == 9 && bodyHasHyphen) continue;
        // Eight digits and two hyphens fill the ten places, so groups of 4, 2 and 2 admit only the
        // form 2025-05-14.
        if (size == 11 && groups != std::vector<std::size_t>{4, 2, 2}) continue;
        // The year must begin with "20", so "m-19991231" keeps its ending.
        if (digits.size() != 8 || digits[0] != '2' || digits[1] != '0') continue;
        return std::string(model.substr(0, offsets[start]));
    }
    return std::string(model);
}

}  // namespace velmarin
