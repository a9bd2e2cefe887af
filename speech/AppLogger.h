#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmarin {

// The speech engine's own logger: a fixed subsystem, one category per
// component. Warning and above are also copied to standard error at once,
// synchronously, before the call returns. Loggers are plain values usable
// from any thread.
class AppLogger {
public:
    enum class Level { debug = 0, info = 1, notice = 2, warning = 3, error = 4, fault = 5 };

    // None for a raw value outside 0…5.
    static std::optional<Level> levelFromRaw(int raw);
    static std::string_view levelName(Level level);

    // Process-wide; loggers made with a category alone take the value it has
    // when they are made.
    static std::string defaultSubsystem();
    static void setDefaultSubsystem(std::string subsystem);

    // One line as handed to the system log.
    struct Record {
        std::string subsystem;
        std::string category;
        Level level;
        std::string message;
    };
    using SystemLogHandler = std::function<void(const Record&)>;
    // Replaces the system-log side, which otherwise goes to the application's
    // default log sink. Returns the previous handler; tests install a
    // capturing one.
    static SystemLogHandler setSystemLogHandler(SystemLogHandler handler);

    explicit AppLogger(std::string category);
    AppLogger(std::string subsystem, std::string category);

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    // Never throws.
    void log(Level level, std::string_view message) const noexcept;
    void debug(std::string_view message) const noexcept { log(Level::debug, message); }
    void info(std::string_view message) const noexcept { log(Level::info, message); }
    void notice(std::string_view message) const noexcept { log(Level::notice, message); }
    void warning(std::string_view message) const noexcept { log(Level::warning, message); }
    void error(std::string_view message) const noexcept { log(Level::error, message); }
    void fault(std::string_view message) const noexcept { log(Level::fault, message); }

private:
    std::string subsystem_;
    std::string category_;
};

}  // namespace velmarin
