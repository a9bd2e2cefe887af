#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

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

    // Texts of the trace.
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
    std::optional<WindowHost::Window> currentMainWindow() const;

    Dependencies d_;
    std::string path_;
    double waitSeconds_ = 4;
    Clock::TimePoint deadline_;
    int nudges_ = 0;
    WindowHost::Window acting_;
};

}  // namespace velmarin::app
