#pragma once

#include <optional>

namespace velmarin {

enum class SortOrder { forward, reverse };
enum class ComparisonResult { ascending = -1, same = 0, descending = 1 };

// Orders optional values with the absent ones after every present one, in
// both directions (undated episodes stay last when sorting newest first).
struct OptionalComparator {
    SortOrder order = SortOrder::forward;

    template <class T>
    ComparisonResult compare(const std::optional<T>& lhs, const std::optional<T>& rhs) const {
        if (!lhs && !rhs) return ComparisonResult::same;
        if (!lhs) return ComparisonResult::descending;
        if (!rhs) return ComparisonResult::ascending;
        const bool reverse = order == SortOrder::reverse;
        if (*lhs < *rhs) return reverse ? ComparisonResult::descending : ComparisonResult::ascending;
        if (*rhs < *lhs) return reverse ? ComparisonResult::ascending : ComparisonResult::descending;
        return ComparisonResult::same;
    }

    friend bool operator==(const OptionalComparator&, const OptionalComparator&) = default;
};

}  // namespace velmarin
