#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QQuickItem>

#include "automation/WindowHost.h"

namespace velmarin::app {

// The harness's view of this process's Qt windows: top-level windows in
// creation order, the main window's QML menu bar, grabs of a Quick window's
// scene, and waits on the event loop's timers.
class QtWindowHost final : public WindowHost {
public:
    struct Hooks {
        std::function<std::optional<bool>()> openUntitled;  // empty: nobody answers
        std::function<void(const std::string&)> requestTab;
        std::function<void()> terminate;
    };

    // `context` bounds the waits: they are dropped once it is gone.
    QtWindowHost(QObject* context, Hooks hooks);

    std::vector<Window> windows() const override;
    bool isActive() const override;
    void activate() override;
    std::optional<bool> openUntitled() override;
    std::optional<std::vector<Menu>> menus() const override;
    void resizeContent(std::uintptr_t window, double width, double height) override;
    std::optional<Picture> grab(std::uintptr_t window) override;
    void requestTab(const std::string& tab) override;
    void terminate() override;
    void after(std::chrono::nanoseconds wait, std::function<void()> then) override;
    std::optional<Content> content(std::uintptr_t window) const override;
    void postClick(std::uintptr_t window, Point at) override;
    std::optional<Scrolled> scroll(std::uintptr_t window, Point at, double dy) override;
    bool takeTextField(std::uintptr_t window, std::optional<Point> under) override;
    void typeCharacter(const std::string& character) override;
    std::optional<TextField> textField() const override;
    std::vector<Window> pressWindows() const override;
    bool pressButton(const std::string& title) override;
    std::vector<std::string> buttonTitles() const override;

    // "&File" → "File"; "&&" stays one ampersand.
    static std::string withoutMnemonic(const QString& text);

private:
    QPointer<QObject> context_;
    Hooks hooks_;
    QPointer<QQuickItem> textField_;
};

}  // namespace velmarin::app
