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
    struct Point {
        double x = 0, y = 0;
        bool operator==(const Point&) const = default;
    };
    // A window's content area: its frame in window coordinates, and whether
    // y grows downward in it.
    struct Content {
        Frame frame;
        bool flipped = true;
    };
    // Where a scrolling view came to rest, measured from the document's start.
    struct Scrolled {
        std::string view;  // the scrolling view's type name
        double y = 0;
        double maxY = 0;
    };
    struct TextField {
        std::string view;  // the text view's type name
        std::string text;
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

    // None when the window has no content to act on.
    virtual std::optional<Content> content(std::uintptr_t window) const = 0;
    // Queues a left press and release at a window point behind the events
    // already waiting; the event loop delivers them as a real click.
    virtual void postClick(std::uintptr_t window, Point at) = 0;
    // Scrolls the first scrolling view over the window point by dy toward
    // the document's end (negative: toward its start), held to the
    // document; none when no scrolling view lies under the point.
    virtual std::optional<Scrolled> scroll(std::uintptr_t window, Point at, double dy) = 0;
    // Takes the window's focused text view, else the one under the window
    // point (which then gets the focus), as the target of typing. False
    // when there is neither.
    virtual bool takeTextField(std::uintptr_t window, std::optional<Point> under) = 0;
    // Types one user-perceived character into the taken text view.
    virtual void typeCharacter(const std::string& character) = 0;
    // None when no text view is taken or it is gone.
    virtual std::optional<TextField> textField() const = 0;
    // The windows buttons are looked for in: window-list order, each window
    // followed by the dialogs that belong to it.
    virtual std::vector<Window> pressWindows() const = 0;
    // Clicks the first enabled button titled exactly `title` in a visible
    // window of that list; false when there is none.
    virtual bool pressButton(const std::string& title) = 0;
    // The non-empty titles of every button in those windows' content,
    // enabled or not, shown or not.
    virtual std::vector<std::string> buttonTitles() const = 0;

    // The rest position of a scroll: the position moved by dy, held between
    // 0 and the overhang of the document beyond its visible height.
    static Scrolled scrolledTo(double position, double dy, double documentHeight, double visibleHeight) {
        const double maxY = documentHeight - visibleHeight > 0 ? documentHeight - visibleHeight : 0;
        double y = position + dy;
        if (!(y >= 0)) y = 0;
        if (y > maxY) y = maxY;
        return {{}, y, maxY};
    }
};

}  // namespace velmarin::app
