#pragma once

#include "analysis/Analysis.h"
#include "analysis/AnalyzerDimension.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin {

// An immutable summary of a podcast's stored analyses: each episode's values
// per dimension and, per dimension, how many episodes hold each value. Knows
// nothing of the settings: every key found in the analyses is taken as it is.
// Reads never touch files. Any thread.
class AnalysisCatalog {
public:
    struct ValueCount {
        std::string value;
        std::int64_t count = 0;
        const std::string& id() const noexcept { return value; }
        bool operator==(const ValueCount&) const = default;
    };

    // The values chosen for one dimension in a filter.
    struct Selection {
        std::set<std::string> values;
        bool requireAll = false;  // false: any of the values
        bool isEmpty() const noexcept { return values.empty(); }
        bool operator==(const Selection&) const = default;
    };

    // A sortable cell of an episode table: every number before every text,
    // numbers by value, texts in the file browser's order.
    class ColumnValue {
    public:
        static ColumnValue number(double value) { return ColumnValue(true, value, {}); }
        static ColumnValue text(std::string value) { return ColumnValue(false, 0, std::move(value)); }

        bool isNumber() const noexcept { return isNumber_; }
        double numberValue() const noexcept { return number_; }
        const std::string& textValue() const noexcept { return text_; }

        // Same case and equal contents.
        friend bool operator==(const ColumnValue& a, const ColumnValue& b) {
            return a.isNumber_ == b.isNumber_ && (a.isNumber_ ? a.number_ == b.number_ : a.text_ == b.text_);
        }
        friend bool operator<(const ColumnValue& a, const ColumnValue& b);

    private:
        ColumnValue(bool isNumber, double number, std::string text)
            : isNumber_(isNumber), number_(number), text_(std::move(text)) {}
        bool isNumber_;
        double number_;
        std::string text_;
    };

    using EpisodeValues = std::map<std::string, DimensionValueMap>;  // episode key -> values
    using Counts = std::map<std::string, std::map<std::string, std::int64_t>>;

    AnalysisCatalog() = default;
    // Later analyses of the same episode key replace earlier ones in
    // episodes(); every analysis adds to the counts.
    explicit AnalysisCatalog(const std::vector<Analysis>& analyses);
    explicit AnalysisCatalog(const std::vector<const Analysis*>& analyses);

    static const AnalysisCatalog& empty();

    const EpisodeValues& episodes() const noexcept { return episodes_; }
    const Counts& counts() const noexcept { return counts_; }
    std::size_t analyzedCount() const noexcept { return episodes_.size(); }

    // Highest count first; equal counts by value without regard to case.
    std::vector<ValueCount> values(std::string_view dimension) const;
    // The episode's stored list, repeats and order as stored; empty when absent.
    std::vector<std::string> values(std::string_view dimension, std::string_view episodeKey) const;
    std::optional<ColumnValue> columnValue(const AnalyzerDimension& dimension, std::string_view episodeKey) const;
    static std::string columnText(const std::optional<ColumnValue>& value, const AnalyzerDimension& dimension);
    // Numerically when every value is a number, else by name; stable.
    static std::vector<ValueCount> byName(std::vector<ValueCount> values);
    // True when the episode holds every active selection (dimension key ->
    // selection); selections without values are ignored.
    bool matches(std::string_view episodeKey, const std::map<std::string, Selection>& selections) const;

    bool operator==(const AnalysisCatalog&) const = default;

private:
    void add(const Analysis& analysis);

    EpisodeValues episodes_;
    Counts counts_;
};

}  // namespace velmarin
