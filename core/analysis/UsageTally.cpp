/*
 * Sums token use per provider and model and derives totals, cost and a short text from those lines
 * on demand. Nothing derived is cached, so the lines are the only state, and both mutating methods
 * end in changed() to tell observers.
 */
#include "analysis/UsageTally.h"

#include "analysis/LLMRetry.h"
#include "analysis/ModelPricing.h"
#include "support/PointDecimal.h"

#include <algorithm>

namespace velmarin {

std::string UsageTally::Line::id() const { return std::string(rawValue(provider)) + "/" + model; }

std::optional<double> UsageTally::Line::cost() const {
    return ModelPricing::cost(model, provider, inputTokens, outputTokens);
}

void UsageTally::setLines(std::vector<Line> lines) {
    if (lines == lines_) return;
    lines_ = std::move(lines);
    changed();
}

void UsageTally::add(LLMProviderKind provider, std::string_view model, std::int64_t inputTokens,
                     std::int64_t outputTokens) {
    // Provider and model must both match, so the same model name at two providers keeps two lines.
    const auto line = std::find_if(lines_.begin(), lines_.end(), [&](const Line& candidate) {
        return candidate.provider == provider && candidate.model == model;
    });
    if (line != lines_.end()) {
        line->inputTokens += inputTokens;
        line->outputTokens += outputTokens;
        line->calls += 1;
    } else {
        lines_.push_back(Line{provider, std::string(model), inputTokens, outputTokens, 1});
    }
    changed();
}

std::int64_t UsageTally::totalInput() const {
    std::int64_t total = 0;
    for (const auto& line : lines_) total += line.inputTokens;
    return total;
}

std::int64_t UsageTally::totalOutput() const {
    std::int64_t total = 0;
    for (const auto& line : lines_) total += line.outputTokens;
    return total;
}

std::optional<double> UsageTally::totalCost() const {
    double total = 0;
    for (const auto& line : lines_) {
        const auto cost = line.cost();
        // Gives up on the whole total, since a sum without the unpriced line would look complete
        // but be too low.
        if (!cost) return std::nullopt;
        total += *cost;
    }
    return total;
}

std::string UsageTally::summary() const {
    if (isEmpty()) return {};
    std::string text = LLMRetry::tokens(totalInput()) + " in / " + LLMRetry::tokens(totalOutput()) + " out";
    // Without a full cost the text ends after the token counts.
    if (const auto cost = totalCost()) text += " \u00B7 ~" + dollars(*cost);
    return text;
}

std::string UsageTally::dollars(double amount) {
    // An amount of 0.004 would otherwise round to "$0.00" and look free. Exactly 0 takes the
    // normal format.
    if (amount > 0 && amount < 0.01) return "<$0.01";
    return "$" + fixedDecimal(amount, 2);
}

void UsageTally::changed() const { observers_.notify(); }

}  // namespace velmarin
