#include "platform/WindowKeys.h"

#include <algorithm>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace velmarin::app {

bool holdsUnsavedEdit(const QQuickItem* item) {
    if (item == nullptr || !item->isVisible()) return false;
    if (item->property("unsavedEdit").toBool()) return true;
    const auto children = item->childItems();
    return std::any_of(children.begin(), children.end(),
                       [](const QQuickItem* child) { return holdsUnsavedEdit(child); });
}

namespace {

// A sheet, menu or question open in the window: the keys are its own then.
// Tool tips don't count.
bool showsPopup(const QQuickWindow* window) {
    const QQuickItem* root = window->contentItem();
    if (root == nullptr) return false;
    for (const QQuickItem* layer : root->childItems()) {
        if (!layer->inherits("QQuickOverlay")) continue;
        const auto open = layer->childItems();
        return std::any_of(open.begin(), open.end(), [](const QQuickItem* item) {
            return item->isVisible() && !(item->parent() != nullptr && item->parent()->inherits("QQuickToolTip"));
        });
    }
    return false;
}

// Sees the keys before the window's items do; lets them through while a
// popup is open, so Escape closes the popup and not the window under it.
class CloseKeys final : public QObject {
public:
    explicit CloseKeys(QQuickWindow* window) : QObject(window), window_(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_ || event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool closeKey = key->matches(QKeySequence::Close);
        const bool escape = key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier;
        if ((!closeKey && !escape) || showsPopup(window_)) return false;
        if (escape && (window_->property("unsavedEdit").toBool() || holdsUnsavedEdit(window_->contentItem())))
            return false;
        window_->close();
        return true;
    }

private:
    QQuickWindow* window_;
};

// Qt asks the focused item whether it takes a key before the window's
// shortcuts may; a read-only text edit answers yes to every key it is asked
// about, so the question is answered no for it in advance unless the key is
// one it acts on.
class ReadOnlyTextKeys final : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride || !watched->inherits("QQuickTextEdit")) return false;
        if (!watched->property("readOnly").toBool()) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!key->matches(QKeySequence::Copy) && !key->matches(QKeySequence::SelectAll)) event->ignore();
        return false;
    }
};

}  // namespace

void passWindowKeysByReadOnlyText() {
    auto* application = QCoreApplication::instance();
    if (application == nullptr) return;
    static ReadOnlyTextKeys* filter = [application] {
        auto* made = new ReadOnlyTextKeys;
        made->setParent(application);
        application->installEventFilter(made);
        return made;
    }();
    (void)filter;
}

void closeWithKeys(QQuickWindow* window) {
    if (window != nullptr) new CloseKeys(window);
}

}  // namespace velmarin::app
