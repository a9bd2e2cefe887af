#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmarin::app {

// What the developer harness sees of the application's windows and menus,
// so the run sequence is tested against a fake. Main thread only.
class WindowHost {
public:
    struct Frame {
        double x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Frame&) const = default;
    };
    struct Window {
        std::uintptr_t id = 0;  // stable while the window lives
        std::string title;
        bool visible = false;
        bool titled = true;  // a top-level window with a title bar (not a popup)
        bool sheet = false;
        Frame frame;
    };
    struct MenuItem {
        std::string title;
        std::string shortcut;  // empty when none
        bool separator = false;
    };
    struct Menu {
        std::string title;
        std::optional<std::vector<MenuItem>> items;  // none: no submenu
    };
    // A window drawn into an image, encoded as PNG.
    struct Picture {
        std::string png;
        int pixelWidth = 0;
        int pixelHeight = 0;
        double scale = 1;
    };

    virtual ~WindowHost() = default;

    // In the application's window-list order.
    virtual std::vector<Window> windows() const = 0;
    virtual bool isActive() const = 0;
    virtual void activate() = 0;
    // Asks the application to open a window when it has none; none when
    // nobody answers such a request.
    virtual std::optional<bool> openUntitled() = 0;
    // The top-level menus of the main menu; none without a main menu.
    virtual std::optional<std::vector<Menu>> menus() const = 0;
    virtual void resizeContent(std::uintptr_t window, double width, double height) = 0;
    // None when there is nothing to draw.
    virtual std::optional<Picture> grab(std::uintptr_t window) = 0;
    // Asks the podcast view for a tab by its text.
    virtual void requestTab(const std::string& tab) = 0;
    // The ordinary quit, as for any other terminate request.
    virtual void terminate() = 0;
    // Runs `then` on the main thread after the wait, without blocking it.
    virtual void after(std::chrono::nanoseconds wait, std::function<void()> then) = 0;
};

}  // namespace velmarin::app
