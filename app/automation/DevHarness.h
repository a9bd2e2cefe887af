#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/DevTrace.h"
#include "automation/WindowHost.h"
#include "rules/LaunchArguments.h"
#include "support/Clock.h"

namespace velmarin::app {

// The unattended run behind "--snapshot FILE": waits for the windows
// (nudging the application when none comes up), lists menus, sizes the main
// window, asks for a tab, settles, writes a PNG of the main window and quits
// unless told to stay. Every step goes to the trace. Without "--snapshot"
// nothing happens. Main thread only; the run owns itself until it ends.
class DevHarness : public std::enable_shared_from_this<DevHarness> {
public:
    struct Dependencies {
        LaunchArguments arguments;
        WindowHost& host;
        std::shared_ptr<const Clock> clock;               // the wall clock of the window deadline
        DevTrace::Write trace;                            // empty: no trace
        std::function<void(const std::string&)> console;  // empty: standard error
    };

    // Starts the run; false (and nothing happens) without a snapshot path.
    static bool start(Dependencies dependencies);

    // The window the harness acts on: with "--snapshot-window sheet" the first
    // visible sheet; else the first titled visible window whose title holds
    // the value, compared without case; else the largest titled visible one.
    static std::optional<WindowHost::Window> mainWindow(const std::vector<WindowHost::Window>& windows,
                                                        const std::optional<std::string>& wanted);

    // The input flags, every occurrence in command-line order: "--scroll
    // x,y,dy", "--click x,y" (numbers split at commas, a value with another
    // count of numbers dropped), "--type TEXT" and "--press TITLE".
    struct ScrollRequest {
        WindowHost::Point at;
        double dy = 0;
        bool operator==(const ScrollRequest&) const = default;
    };
    static std::vector<ScrollRequest> scrolls(const LaunchArguments& arguments);
    static std::vector<WindowHost::Point> clicks(const LaunchArguments& arguments);
    static std::vector<std::string> typed(const LaunchArguments& arguments);
    static std::vector<std::string> pressed(const LaunchArguments& arguments);

    // A content point (from the content's top-left corner, y downward) in
    // window coordinates.
    static WindowHost::Point windowPoint(const WindowHost::Content& content, WindowHost::Point at);
    // A text as a double-quoted literal with backslash escapes.
    static std::string quoted(const std::string& text);

    // The input operations; each reports to the trace.
    void click(WindowHost::Point at, const WindowHost::Window& window);
    void scroll(WindowHost::Point at, double dy, const WindowHost::Window& window);
    void typeText(const std::string& text, const WindowHost::Window& window, std::function<void()> then);
    void press(const std::string& title, std::function<void()> then);

    // Texts of the trace.
    static std::string pointText(const WindowHost::Point& point);
    static std::string frameText(const WindowHost::Frame& frame);
    static std::string listText(const std::vector<std::string>& elements);
    static std::string windowLine(const WindowHost::Window& window);
    static std::string menuLine(const WindowHost::Menu& menu);

    // Draws the window into a PNG at `file` (a plain write) and reports it.
    void snapshot(const WindowHost::Window& window, const std::string& file);

private:
    explicit DevHarness(Dependencies dependencies);
    void wait(double seconds, std::function<void()> then);
    void trace(const std::string& message) const;
    void console(const std::string& message) const;
    void run();
    void cycle();
    void act();
    void finish();
    void input(std::function<void()> then);
    void pressAttempt(const std::string& title, int attempt, std::function<void()> then);
    std::optional<WindowHost::Window> currentMainWindow() const;

    Dependencies d_;
    std::string path_;
    double waitSeconds_ = 4;
    Clock::TimePoint deadline_;
    int nudges_ = 0;
    WindowHost::Window acting_;
};

}  // namespace velmarin::app
