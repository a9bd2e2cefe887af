#pragma once

#include "analysis/LLMProviderKind.h"
#include "support/Subscription.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin {

// What the language-model services were asked for since the application
// started: tokens and calls per provider and model, with a cost from list
// prices. Never stored. Main thread only: jobs reach `add` through a hop to
// the main queue.
// Threads: main thread only.
class UsageTally {
public:
    struct Line {
        LLMProviderKind provider = LLMProviderKind::anthropic;
        std::string model;  // as the service reported it
        std::int64_t inputTokens = 0;
        std::int64_t outputTokens = 0;
        std::int64_t calls = 0;

        // "anthropic/claude-haiku-4-5"
        std::string id() const;
        // US dollars; absent when the model has no list price.
        std::optional<double> cost() const;

        bool operator==(const Line&) const = default;
    };

    // In order of first use.
    const std::vector<Line>& lines() const noexcept { return lines_; }
    // An equal list changes nothing and tells nobody.
    void setLines(std::vector<Line> lines);

    // One call: summed into the line of the same provider and model, else a
    // new line at the end.
    void add(LLMProviderKind provider, std::string_view model, std::int64_t inputTokens, std::int64_t outputTokens);

    bool isEmpty() const noexcept { return lines_.empty(); }
    std::int64_t totalInput() const;
    std::int64_t totalOutput() const;
    // 0 when empty; absent as soon as one line has no price.
    std::optional<double> totalCost() const;
    // "12k in / 1.0k out · ~$0.04"; empty for an empty tally.
    std::string summary() const;

    // "<$0.01" above 0 and below a cent, else "$%.2f".
    static std::string dollars(double amount);

    // Called once after every change.
    Subscription subscribe(std::function<void()> observer) { return observers_.add(std::move(observer)); }

private:
    void changed() const;

    std::vector<Line> lines_;
    Subscribers<> observers_;
};

}  // namespace velmarin
