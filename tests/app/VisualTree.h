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

// The first visible button at or below `item` whose text is `text`.
inline QQuickItem* findButton(QQuickItem* item, const QString& text) {
    if (item == nullptr || !item->isVisible()) return nullptr;
    if (item->inherits("QQuickAbstractButton") && item->property("text").toString() == text) return item;
    for (auto* child : item->childItems()) {
        if (auto* found = findButton(child, text)) return found;
    }
    return nullptr;
}

// The middle of an item in its window's coordinates, where a click lands on it.
inline QPoint centreInWindow(const QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

}  // namespace velmarin::app::testing
