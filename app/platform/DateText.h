#pragma once

#include <chrono>
#include <optional>

#include <QString>

namespace velmarin::app {

// The one abbreviated date of the views ("Dec 17, 2026"), of the calendar day
// where the person is, so the table, the search results and the inspector
// agree; `none` when there is no date.
QString abbreviatedDate(const std::optional<std::chrono::sys_seconds>& instant, const QString& none = QString());

// The abbreviated date and the short time ("Dec 17, 2026 9:05 PM").
QString abbreviatedDateAndTime(std::chrono::sys_seconds instant);

// Any finer instant, to the second below it.
template <class Duration>
QString abbreviatedDate(const std::optional<std::chrono::sys_time<Duration>>& instant,
                        const QString& none = QString()) {
    if (!instant) return none;
    return abbreviatedDate(std::optional(std::chrono::floor<std::chrono::seconds>(*instant)), none);
}

}  // namespace velmarin::app
