#pragma once

#include <functional>

#include <QObject>
#include <QPointer>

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

    // "&File" → "File"; "&&" stays one ampersand.
    static std::string withoutMnemonic(const QString& text);

private:
    QPointer<QObject> context_;
    Hooks hooks_;
};

}  // namespace velmarin::app
