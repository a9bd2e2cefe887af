/*
 * Lets the harness inspect and drive this process's own Qt windows. A window is known outside by
 * its address as a number, which is looked up among the current top-level windows on each use.
 * Below the window, the code walks the Qt Quick item tree and works with class names, properties
 * and methods by name, since many of the control types are private to Qt. Typing has an order:
 * `takeTextField` chooses the target, which `typeCharacter` and `textField` then use until it is
 * replaced or destroyed. Button presses and button listings go through the same window order from
 * `pressWindows`.
 */
#include "automation/QtWindowHost.h"

#include <algorithm>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QWindow>

namespace velmarin::app {

namespace {

// The id is compared and never turned back into a pointer, so the id of a closed window gives null
// instead of a dangling window. Callers rely on that null.
QWindow* windowWithId(std::uintptr_t id) {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (reinterpret_cast<std::uintptr_t>(window) == id) return window;
    }
    return nullptr;
}

// The result is Qt's portable form, such as "Ctrl+Q", which doesn't vary with the platform's
// symbols or language. A missing shortcut, or a value of a kind not handled here, gives an empty
// string.
std::string shortcutText(const QVariant& shortcut) {
    if (!shortcut.isValid() || shortcut.isNull()) return {};
    QKeySequence sequence;
    if (shortcut.metaType().id() == QMetaType::QString) {
        sequence = QKeySequence::fromString(shortcut.toString());
    } else if (shortcut.metaType().id() == QMetaType::QKeySequence) {
        sequence = shortcut.value<QKeySequence>();
    } else {
        // StandardKey.Quit reaches C++ as a number (or the enumeration).
        bool isNumber = false;
        const int key = shortcut.toInt(&isNumber);
        // A standard key stands for whatever the platform binds to it, so the resulting text can
        // differ between systems and is empty where there is no binding.
        if (isNumber) sequence = QKeySequence(static_cast<QKeySequence::StandardKey>(key));
    }
    return sequence.toString(QKeySequence::PortableText).toStdString();
}

WindowHost::MenuItem menuItem(QObject* item) {
    WindowHost::MenuItem result;
    // Matched by part of the class name, so that both Qt's own separator and one derived in QML
    // count, whatever prefix or suffix the name carries. Separators return early, without title or
    // shortcut.
    if (QString(item->metaObject()->className()).contains(QLatin1String("MenuSeparator"))) {
        result.separator = true;
        return result;
    }
    result.title = QtWindowHost::withoutMnemonic(item->property("text").toString());
    // The shortcut is a property of the action, so an item without an action is listed with an
    // empty one.
    if (auto* action = item->property("action").value<QObject*>()) {
        result.shortcut = shortcutText(action->property("shortcut"));
    }
    return result;
}

// "QQuickListView" → "ListView", "EpisodeList_QMLTYPE_12" → "EpisodeList".
std::string typeName(const QObject* object) {
    // The suffix goes first, then the prefix: "QQuickRectangle_QML_5" is cut at position 15 to
    // "QQuickRectangle" and then loses the 6 characters of "QQuick", leaving "Rectangle". The size
    // check keeps a name that is nothing but the prefix from becoming empty.
    QString name = QString::fromLatin1(object->metaObject()->className());
    for (const auto marker : {QLatin1String("_QMLTYPE_"), QLatin1String("_QML_")}) {
        const auto at = name.indexOf(marker);
        if (at > 0) name.truncate(at);
    }
    if (name.startsWith(QLatin1String("QQuick")) && name.size() > 6) name.remove(0, 6);
    return name.toStdString();
}

// `inherits` accepts derived types too, so the TextField and TextArea controls count along with
// the bare TextInput and TextEdit.
bool isTextField(const QQuickItem* item) {
    return item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
}

bool isButton(const QQuickItem* item) { return item->inherits("QQuickAbstractButton"); }

// Whether a point can land on the item itself rather than pass through it:
// overlays and layout holders that draw nothing and take no clicks don't count.
bool catchesPoint(const QQuickItem* item) {
    return item->acceptedMouseButtons() != Qt::NoButton || item->flags().testFlag(QQuickItem::ItemHasContents) ||
           item->inherits("QQuickFlickable");
}

// The deepest shown item under a scene point, topmost first among siblings.
QQuickItem* itemAt(QQuickItem* item, const QPointF& scenePoint) {
    // A hidden item, or one that doesn't contain the point, rules out its whole subtree.
    if (!item->isVisible() || !item->contains(item->mapFromScene(scenePoint))) return nullptr;
    auto children = item->childItems();
    // Siblings of equal z are painted in child order, so the sort must be stable and the list is
    // then read backwards. Children A (z 0), B (z 1), C (z 0) sort to A, C, B and are tried as B,
    // C, A.
    std::stable_sort(children.begin(), children.end(),
                     [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
    for (auto child = children.crbegin(); child != children.crend(); ++child) {
        if (QQuickItem* found = itemAt(*child, scenePoint)) return found;
    }
    // Reached when no child took the point. Returning null for an item that doesn't catch it lets
    // the caller try the sibling underneath, so a transparent overlay doesn't hide what it covers.
    return catchesPoint(item) ? item : nullptr;
}

QQuickItem* itemAt(QWindow* window, QtWindowHost::Point at) {
    // The cast gives null for a null window as well as for one that isn't a Quick window, so
    // callers can pass the result of `windowWithId` unchecked.
    auto* quick = qobject_cast<QQuickWindow*>(window);
    if (!quick) return nullptr;
    return itemAt(quick->contentItem(), QPointF(at.x, at.y));
}

// Visits an item before its children. A visitor returning true only keeps the walk out of that
// item's children; the siblings are still visited, so a search that wants to stop altogether must
// go on returning true.
template <typename Visit>
void walk(QQuickItem* item, const Visit& visit) {
    if (visit(item)) return;
    for (QQuickItem* child : item->childItems()) walk(child, visit);
}

}  // namespace

QtWindowHost::QtWindowHost(QObject* context, Hooks hooks) : context_(context), hooks_(std::move(hooks)) {}

std::vector<WindowHost::Window> QtWindowHost::windows() const {
    std::vector<Window> list;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        const Qt::WindowType type = window->type();
        Window entry;
        entry.id = reinterpret_cast<std::uintptr_t>(window);
        entry.title = window->title().toStdString();
        entry.visible = window->isVisible();
        // Compares the whole window type, so popups, tool tips and other special kinds count as
        // untitled.
        entry.titled = type == Qt::Window || type == Qt::Dialog;
        const QRect frame = window->frameGeometry();
        entry.frame = {double(frame.x()), double(frame.y()), double(frame.width()), double(frame.height())};
        list.push_back(std::move(entry));
    }
    return list;
}

bool QtWindowHost::isActive() const { return QGuiApplication::applicationState() == Qt::ApplicationActive; }

void QtWindowHost::activate() {
    // Only a request: the window system decides whether the window really comes to the front.
    const auto windows = QGuiApplication::topLevelWindows();
    if (!windows.isEmpty()) windows.first()->requestActivate();
}

std::optional<bool> QtWindowHost::openUntitled() {
    if (!hooks_.openUntitled) return std::nullopt;
    return hooks_.openUntitled();
}

std::optional<std::vector<WindowHost::Menu>> QtWindowHost::menus() const {
    // The first window whose `menuBar` property holds an object supplies the answer, and later
    // windows aren't looked at. Windows without such a property give a null object and are
    // skipped.
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* bar = window->property("menuBar").value<QObject*>();
        if (!bar) continue;
        std::vector<Menu> menus;
        // The bar's menus are of a private type: read them as a QML list.
        const QQmlListReference list(bar, "menus");
        for (qsizetype i = 0; i < list.count(); ++i) {
            QObject* menu = list.at(i);
            if (!menu) continue;
            Menu entry;
            entry.title = withoutMnemonic(menu->property("title").toString());
            std::vector<MenuItem> items;
            const int itemCount = menu->property("count").toInt();
            for (int j = 0; j < itemCount; ++j) {
                QQuickItem* item = nullptr;
                // The menu's type is private, so its `itemAt` is called by name. The connection
                // must be direct, because a queued call can't hand back a return value.
                QMetaObject::invokeMethod(menu, "itemAt", Qt::DirectConnection, Q_RETURN_ARG(QQuickItem*, item),
                                          Q_ARG(int, j));
                if (item) items.push_back(menuItem(item));
            }
            entry.items = std::move(items);
            menus.push_back(std::move(entry));
        }
        return menus;
    }
    return std::nullopt;
}

void QtWindowHost::resizeContent(std::uintptr_t id, double width, double height) {
    if (QWindow* window = windowWithId(id)) window->resize(qRound(width), qRound(height));
}

std::optional<WindowHost::Picture> QtWindowHost::grab(std::uintptr_t id) {
    auto* window = qobject_cast<QQuickWindow*>(windowWithId(id));
    if (!window) return std::nullopt;
    const QImage image = window->grabWindow();
    if (image.isNull()) return std::nullopt;
    Picture picture;
    // The image is measured in device pixels: a window 800 units wide on a display with scale 2
    // gives a `pixelWidth` of 1600.
    picture.pixelWidth = image.width();
    picture.pixelHeight = image.height();
    picture.scale = window->devicePixelRatio();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The PNG holds zero bytes, so it is copied with its length. If encoding fails, `png` stays
    // empty while the sizes are still reported.
    if (image.save(&buffer, "PNG")) picture.png.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return picture;
}

void QtWindowHost::requestTab(const std::string& tab) {
    if (hooks_.requestTab) hooks_.requestTab(tab);
}

void QtWindowHost::terminate() {
    if (hooks_.terminate) hooks_.terminate();
}

void QtWindowHost::after(std::chrono::nanoseconds wait, std::function<void()> then) {
    if (!context_) return;
    // Rounded up, so 1.2 ms becomes 2 ms. Truncation would shorten the wait, and would turn one
    // below a millisecond into none.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(wait);
    QTimer::singleShot(milliseconds, context_.data(), std::move(then));
}

std::string QtWindowHost::withoutMnemonic(const QString& text) {
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            // A doubled ampersand is a literal one: the first is kept and the second skipped, so
            // it can't be taken for a marker. "Save && &Close" becomes "Save & Close". A lone
            // ampersand at the end is dropped.
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
                plain += QLatin1Char('&');
                ++i;
            }
            continue;
        }
        plain += text[i];
    }
    return plain.toStdString();
}

}  // namespace velmarin::app

namespace velmarin::app {

std::optional<WindowHost::Content> QtWindowHost::content(std::uintptr_t id) const {
    auto* window = qobject_cast<QQuickWindow*>(windowWithId(id));
    if (!window || !window->contentItem()) return std::nullopt;
    const QQuickItem* item = window->contentItem();
    // The area starts at 0, 0 because the content item's coordinates are the window's own, the
    // same ones that `postClick`, `scroll` and `takeTextField` take for their points.
    return Content{{0, 0, item->width(), item->height()}, true};
}

void QtWindowHost::postClick(std::uintptr_t id, Point at) {
    QWindow* window = windowWithId(id);
    if (!window) return;
    const QPointF local(at.x, at.y);
    const QPointF global = window->mapToGlobal(local);
    const auto timestamp = static_cast<quint64>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
    // Posted, not sent: they wait behind the events already queued, as a
    // real click would.
    auto* press = new QMouseEvent(QEvent::MouseButtonPress, local, local, global, Qt::LeftButton, Qt::LeftButton,
                                  Qt::NoModifier);
    press->setTimestamp(timestamp);
    QCoreApplication::postEvent(window, press);
    auto* release = new QMouseEvent(QEvent::MouseButtonRelease, local, local, global, Qt::LeftButton, Qt::NoButton,
                                    Qt::NoModifier);
    release->setTimestamp(timestamp);
    QCoreApplication::postEvent(window, release);
}

std::optional<WindowHost::Scrolled> QtWindowHost::scroll(std::uintptr_t id, Point at, double dy) {
    // Starts from the deepest item under the point and climbs, so with nested scrolling views the
    // innermost one moves.
    QQuickItem* item = itemAt(windowWithId(id), at);
    while (item && !item->inherits("QQuickFlickable")) item = item->parentItem();
    if (!item) return std::nullopt;
    // Positions count from the document's start, wherever its origin lies.
    const double origin = item->property("originY").toDouble();
    const double position = item->property("contentY").toDouble() - origin;
    auto scrolled = scrolledTo(position, dy, std::max(0.0, item->property("contentHeight").toDouble()), item->height());
    item->setProperty("contentY", origin + scrolled.y);
    scrolled.view = typeName(item);
    return scrolled;
}

bool QtWindowHost::takeTextField(std::uintptr_t id, std::optional<Point> under) {
    // Cleared first, so that after a failed take the typing goes nowhere instead of into the field
    // taken before.
    textField_.clear();
    auto* window = qobject_cast<QQuickWindow*>(windowWithId(id));
    if (!window) return false;
    // A text field that already has the focus wins, even when a point is given that lies over
    // another one.
    if (QQuickItem* focused = window->activeFocusItem(); focused && isTextField(focused)) {
        textField_ = focused;
        return true;
    }
    if (!under) return false;
    // The deepest item may be a part inside the field, so the search climbs to the text item
    // around it.
    QQuickItem* item = itemAt(window, *under);
    while (item && !isTextField(item)) item = item->parentItem();
    if (!item) return false;
    item->forceActiveFocus(Qt::MouseFocusReason);
    textField_ = item;
    return true;
}

void QtWindowHost::typeCharacter(const std::string& character) {
    if (!textField_) return;
    const QString text = QString::fromStdString(character);
    // Line breaks and tabs travel as their keys; everything else as the
    // text a key press carries.
    int key = 0;
    // "\r\n" arrives as one user-perceived character and so makes a single Return press, not two.
    if (text == QLatin1String("\n") || text == QLatin1String("\r") || text == QLatin1String("\r\n")) {
        key = Qt::Key_Return;
    } else if (text == QLatin1String("\t")) {
        key = Qt::Key_Tab;
    }
    // Sent, not posted: the field has handled the press when `sendEvent` returns, so `textField`
    // can read the new text straight afterwards.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(textField_.data(), &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    // Handling the press may destroy the field, for instance when Return closes its dialog. The
    // QPointer is then null and the release is left out.
    if (textField_) QCoreApplication::sendEvent(textField_.data(), &release);
}

std::optional<WindowHost::TextField> QtWindowHost::textField() const {
    if (!textField_) return std::nullopt;
    return TextField{typeName(textField_.data()), textField_->property("text").toString().toStdString()};
}

std::vector<WindowHost::Window> QtWindowHost::pressWindows() const {
    const auto all = windows();
    const auto topLevels = QGuiApplication::topLevelWindows();
    // Gives 0 for a window without a transient parent, and for one whose parent isn't among the
    // top-level windows, so such a window is listed in its own right. No window has the address 0.
    auto parentOf = [&](std::uintptr_t id) -> std::uintptr_t {
        QWindow* window = windowWithId(id);
        QWindow* parent = window ? window->transientParent() : nullptr;
        return parent && topLevels.contains(parent) ? reinterpret_cast<std::uintptr_t>(parent) : 0;
    };
    std::vector<Window> list;
    // Windows A, B and D, where D is a dialog of A, come out as A, D, B. `pressButton` takes the
    // first match, so this order decides which of two equal titles is pressed.
    for (const auto& window : all) {
        if (parentOf(window.id) != 0) continue;
        list.push_back(window);
        for (const auto& child : all) {
            if (parentOf(child.id) == window.id) list.push_back(child);
        }
    }
    return list;
}

bool QtWindowHost::pressButton(const std::string& title) {
    const QString wanted = QString::fromStdString(title);
    for (const auto& listed : pressWindows()) {
        auto* window = qobject_cast<QQuickWindow*>(windowWithId(listed.id));
        if (!window || !window->contentItem() || !window->isVisible()) continue;
        QQuickItem* found = nullptr;
        walk(window->contentItem(), [&](QQuickItem* item) {
            // Once a button is found, returning true keeps the rest of the walk from going deeper
            // or replacing the match with a later one.
            if (found) return true;
            if (isButton(item) && item->isEnabled() && item->property("text").toString() == wanted) found = item;
            return found != nullptr;
        });
        if (!found) continue;
        // Runs the button's action at once, as a click does.
        if (auto* action = found->property("action").value<QObject*>()) {
            QMetaObject::invokeMethod(action, "trigger", Qt::DirectConnection);
        } else {
            // Invoking the `clicked` signal by name doesn't change the checked state, so a
            // checkable button is toggled first and click handlers see the new state.
            if (found->property("checkable").toBool()) QMetaObject::invokeMethod(found, "toggle", Qt::DirectConnection);
            QMetaObject::invokeMethod(found, "clicked", Qt::DirectConnection);
        }
        // The handlers have already run and may have closed the window, so neither it nor the
        // button is touched after the click.
        return true;
    }
    return false;
}

std::vector<std::string> QtWindowHost::buttonTitles() const {
    std::vector<std::string> titles;
    for (const auto& listed : pressWindows()) {
        auto* window = qobject_cast<QQuickWindow*>(windowWithId(listed.id));
        if (!window || !window->contentItem()) continue;
        walk(window->contentItem(), [&](QQuickItem* item) {
            if (isButton(item)) {
                const QString text = item->property("text").toString();
                if (!text.isEmpty()) titles.push_back(text.toStdString());
            }
            // Returning false sends the walk on into every child, buttons inside other buttons
            // included. Equal titles are listed as often as they occur.
            return false;
        });
    }
    return titles;
}

}  // namespace velmarin::app
