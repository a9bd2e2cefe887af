#pragma once

#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <vector>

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

// Every item below `item` in the visual tree, depth first; a repeater's rows
// are among them, though their object parent is elsewhere.
inline std::vector<QQuickItem*> itemsBelow(QQuickItem* item) {
    std::vector<QQuickItem*> found;
    if (item == nullptr) return found;
    for (auto* child : item->childItems()) {
        found.push_back(child);
        for (auto* below : itemsBelow(child)) found.push_back(below);
    }
    return found;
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
// The window is drawn first: a layout places its items only when it polishes,
// and a press can let that polish run, so the release would land elsewhere.
inline QPoint centreInWindow(const QQuickItem* item) {
    if (auto* window = item->window()) window->grabWindow();
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

}  // namespace velmarin::app::testing
