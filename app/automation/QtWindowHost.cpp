#include "automation/QtWindowHost.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QKeySequence>
#include <QQmlListReference>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QWindow>

namespace velmarin::app {

namespace {

QWindow* windowWithId(std::uintptr_t id) {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (reinterpret_cast<std::uintptr_t>(window) == id) return window;
    }
    return nullptr;
}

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
        if (isNumber) sequence = QKeySequence(static_cast<QKeySequence::StandardKey>(key));
    }
    return sequence.toString(QKeySequence::PortableText).toStdString();
}

WindowHost::MenuItem menuItem(QObject* item) {
    WindowHost::MenuItem result;
    if (QString(item->metaObject()->className()).contains(QLatin1String("MenuSeparator"))) {
        result.separator = true;
        return result;
    }
    result.title = QtWindowHost::withoutMnemonic(item->property("text").toString());
    if (auto* action = item->property("action").value<QObject*>()) {
        result.shortcut = shortcutText(action->property("shortcut"));
    }
    return result;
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
        entry.titled = type == Qt::Window || type == Qt::Dialog;
        const QRect frame = window->frameGeometry();
        entry.frame = {double(frame.x()), double(frame.y()), double(frame.width()), double(frame.height())};
        list.push_back(std::move(entry));
    }
    return list;
}

bool QtWindowHost::isActive() const { return QGuiApplication::applicationState() == Qt::ApplicationActive; }

void QtWindowHost::activate() {
    const auto windows = QGuiApplication::topLevelWindows();
    if (!windows.isEmpty()) windows.first()->requestActivate();
}

std::optional<bool> QtWindowHost::openUntitled() {
    if (!hooks_.openUntitled) return std::nullopt;
    return hooks_.openUntitled();
}

std::optional<std::vector<WindowHost::Menu>> QtWindowHost::menus() const {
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
    picture.pixelWidth = image.width();
    picture.pixelHeight = image.height();
    picture.scale = window->devicePixelRatio();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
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
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(wait);
    QTimer::singleShot(milliseconds, context_.data(), std::move(then));
}

std::string QtWindowHost::withoutMnemonic(const QString& text) {
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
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
