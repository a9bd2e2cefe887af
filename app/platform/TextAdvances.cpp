/*
 * Measures a text's advance on first request and answers repeats from a hash that keeps each
 * distinct text.
 */
#include "platform/TextAdvances.h"

namespace velmarin::app {

qreal TextAdvances::of(const QString& text) {
    if (text.isEmpty()) return 0;
    const auto found = known_.constFind(text);
    if (found != known_.constEnd()) return *found;
    const qreal advance = metrics_.horizontalAdvance(text);
    known_.insert(text, advance);
    return advance;
}

}  // namespace velmarin::app
