#pragma once

#include <QQuickItem>
#include <QString>

namespace velmarin::app::testing {

// The first item named `name` at or below `item` in the visual tree, where
// the rows a repeater makes are found too.
inline QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (item == nullptr) return nullptr;
    if (item->objectName() == name) return item;
    for (auto* child : item->childItems()) {
        if (auto* found = findItem(child, name)) return found;
    }
    return nullptr;
}

}  // namespace velmarin::app::testing
