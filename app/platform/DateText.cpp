/*
 * Formats instants as text in the local time zone, with both public functions taking the day from
 * the same conversion.
 */
#include "platform/DateText.h"

#include <QDateTime>
#include <QLocale>

namespace velmarin::app {
namespace {

QDateTime localMoment(std::chrono::sys_seconds instant) {
    return QDateTime::fromSecsSinceEpoch(instant.time_since_epoch().count()).toLocalTime();
}

}  // namespace

QString abbreviatedDate(const std::optional<std::chrono::sys_seconds>& instant, const QString& none) {
    if (!instant) return none;
    // The fixed pattern sets the order of month, day and year, while the default locale still
    // supplies the month's name.
    return QLocale().toString(localMoment(*instant).date(), QStringLiteral("MMM d, yyyy"));
}

QString abbreviatedDateAndTime(std::chrono::sys_seconds instant) {
    const QDateTime moment = localMoment(instant);
    return abbreviatedDate(std::optional(instant)) + QStringLiteral(" ") +
           QLocale().toString(moment.time(), QLocale::ShortFormat);
}

}  // namespace velmarin::app
