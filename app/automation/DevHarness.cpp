/*
 * Drives a window host through a timed chain of callbacks, from polling for windows to writing a
 * picture of one. Control passes from start to run, cycle, act, input and finish, and each stage
 * hands the rest of the work on as a continuation instead of blocking. The pending callbacks hold
 * shared pointers to the harness, which keep it alive between stages. act stores the chosen window
 * in acting_; the scroll and click steps use it, and typing and finish fall back on it when no
 * main window is found.
 */
#include "automation/DevHarness.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>

#include "support/Text.h"

namespace velmarin::app {

namespace {

// Gives the shortest text that reads back as the same double, whatever the locale: 0.5 gives "0.5"
// and 2.0 gives "2". That form needs at most 24 characters, so the buffer can't run out and the
// error code goes unread.
std::string number(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// A scale always shows a digit after the point: "2.0", "1.25".
std::string scaleText(double value) {
    std::string text = number(value);
    // The letters catch exponents as well as "inf" and "nan", which both hold an n, so none of
    // these gets a ".0" added.
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return text;
}

// Waits that are no finite length, or absurdly long, are held to a day.
std::chrono::nanoseconds duration(double seconds) {
    // NaN fails every comparison, so it needs a test of its own; otherwise it would pass the cap
    // below and reach the integer cast.
    if (std::isnan(seconds) || seconds <= 0) return std::chrono::nanoseconds{0};
    // The cap keeps the cast in range, as a day in nanoseconds fits easily into 64 bits. An
    // infinite wait becomes a day too.
    seconds = std::min(seconds, 86400.0);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

// The whole part of a number, fraction dropped.
std::string wholeNumber(double value) {
    if (!std::isfinite(value)) return number(value);
    // Truncating -0.4 gives minus zero, which would print as "-0"; both zeros compare equal, so a
    // plain 0.0 takes its place.
    return number(std::trunc(value) == 0 ? 0.0 : std::trunc(value));
}

}  // namespace

DevHarness::DevHarness(Dependencies dependencies) : d_(std::move(dependencies)) {}

bool DevHarness::start(Dependencies dependencies) {
    const auto path = dependencies.arguments.value("--snapshot");
    if (!path) return false;
    // The constructor is private, which rules out std::make_shared. The harness must be owned by a
    // shared_ptr before any stage runs, since the stages call shared_from_this. From here on the
    // arguments are read through harness->d_, as the parameter has been moved from.
    std::shared_ptr<DevHarness> harness(new DevHarness(std::move(dependencies)));
    harness->path_ = *path;
    if (const auto after = harness->d_.arguments.value("--after")) {
        // A value that can't be read leaves the default wait in place.
        if (const auto seconds = LaunchArguments::seconds(*after)) harness->waitSeconds_ = *seconds;
    }
    // The local pointer ends with start, so the copy captured here carries the harness to its
    // first stage.
    harness->wait(1, [harness] { harness->run(); });
    return true;
}

// Every pause of the run goes through the clamp in duration, so a negative length is scheduled as
// zero.
void DevHarness::wait(double seconds, std::function<void()> then) { d_.host.after(duration(seconds), std::move(then)); }

void DevHarness::trace(const std::string& message) const {
    if (d_.trace) d_.trace(message);
}

void DevHarness::console(const std::string& message) const {
    if (d_.console) {
        d_.console(message);
    } else {
        std::fprintf(stderr, "%s\n", message.c_str());
    }
}

void DevHarness::run() {
    trace("start: " + d_.arguments.joined());
    // The wait counts from here, a second after start, and must be set before cycle compares
    // against it.
    deadline_ = d_.clock->now() + duration(waitSeconds_);
    cycle();
}

// Checks the deadline before each two-second pause, so the last poll may overrun it: a wait of 5
// seconds polls at about 2, 4 and 6 seconds and then acts. Windows that show up early don't
// shorten the wait, and a wait of 0 acts with no poll at all.
void DevHarness::cycle() {
    if (d_.clock->now() >= deadline_) {
        act();
        return;
    }
    wait(2, [self = shared_from_this()] {
        const auto windows = self->d_.host.windows();
        std::vector<std::string> lines;
        for (const auto& window : windows) lines.push_back(windowLine(window));
        self->trace("windows: " + listText(lines) + " active=" + (self->d_.host.isActive() ? "true" : "false"));
        if (windows.empty()) {
            // The first empty poll activates the application and later empty ones call
            // openUntitled, which is traced only when it gives an answer. The count is never
            // reset, so windows that come and go don't bring the first form back.
            if (++self->nudges_ == 1) {
                self->d_.host.activate();
                self->trace("nudge: activate");
            } else if (const auto opened = self->d_.host.openUntitled()) {
                self->trace(std::string("nudge: applicationOpenUntitledFile → ") + (*opened ? "true" : "false"));
            }
        }
        self->cycle();
    });
}

// Asks the host for its windows afresh on each call, so the answer can change between act, the
// typing steps and finish.
std::optional<WindowHost::Window> DevHarness::currentMainWindow() const {
    return mainWindow(d_.host.windows(), d_.arguments.value("--snapshot-window"));
}

void DevHarness::act() {
    if (d_.arguments.has("--dump-menus")) {
        if (const auto menus = d_.host.menus()) {
            for (const auto& menu : *menus) {
                if (menu.title == "File" || menu.title == "Window" || menu.title == "Help") trace(menuLine(menu));
            }
        }
    }
    const auto window = currentMainWindow();
    if (!window) {
        trace("snapshot: no main window");
        console("snapshot: no main window");
        // Without a window the run ends here, even with "--stay", which only finish looks at.
        d_.host.terminate();
        return;
    }
    // A copy from before any resize, so its frame is the old one; the input operations use only
    // its id.
    acting_ = *window;
    auto self = shared_from_this();
    // The stages are built back to front, because each needs the one after it. They run as resize,
    // input, tab, settle and finish, so scrolls, clicks, typing and presses all come before the
    // tab request.
    auto tab = [self] {
        auto settle = [self] {
            const auto settleText = self->d_.arguments.value("--settle");
            // A value that can't be read counts as no "--settle", and finish follows without a
            // pause.
            const auto seconds = settleText ? LaunchArguments::seconds(*settleText) : std::nullopt;
            if (seconds) {
                self->wait(*seconds, [self] { self->finish(); });
            } else {
                self->finish();
            }
        };
        if (const auto text = self->d_.arguments.value("--tab-after")) {
            self->d_.host.requestTab(*text);
            self->wait(0.6, settle);
        } else {
            settle();
        }
    };
    const auto sizeText = d_.arguments.value("--window-size");
    const auto size = sizeText ? LaunchArguments::windowSize(*sizeText) : std::nullopt;
    auto input = [self, tab] { self->input(tab); };
    if (size) {
        d_.host.resizeContent(acting_.id, size->first, size->second);
        wait(0.5, input);
    } else {
        input();
    }
}

// Queues the steps by kind, not by their place on the command line: all scrolls, then clicks, then
// texts, then presses. With "--press OK --click 5,5" the click still comes first. Within a kind
// the order of the flags holds.
void DevHarness::input(std::function<void()> then) {
    // Each step gets the continuation that runs the steps after it.
    using Step = std::function<void(std::function<void()>)>;
    auto self = shared_from_this();
    auto steps = std::make_shared<std::deque<Step>>();
    for (const auto& request : scrolls(d_.arguments)) {
        steps->push_back([self, request](std::function<void()> next) {
            self->scroll(request.at, request.dy, self->acting_);
            self->wait(0.4, std::move(next));
        });
    }
    for (const auto& point : clicks(d_.arguments)) {
        steps->push_back([self, point](std::function<void()> next) {
            self->click(point, self->acting_);
            self->wait(0.6, std::move(next));
        });
    }
    for (const auto& text : typed(d_.arguments)) {
        steps->push_back([self, text](std::function<void()> next) {
            // The window is looked up when the step runs, not when it is queued, since an earlier
            // click may have changed what is open.
            self->typeText(text, self->currentMainWindow().value_or(self->acting_), std::move(next));
        });
    }
    for (const auto& title : pressed(d_.arguments)) {
        steps->push_back([self, title](std::function<void()> next) {
            // The pause follows even when press gave up on finding the button.
            self->press(title, [self, next = std::move(next)] { self->wait(0.8, next); });
        });
    }
    // The function holds itself only weakly; a strong pointer would form a cycle that is never
    // freed.
    auto run = std::make_shared<std::function<void()>>();
    *run = [steps, then = std::move(then), weakRun = std::weak_ptr<std::function<void()>>(run)] {
        if (steps->empty()) {
            then();
            return;
        }
        // Taken off the queue before it runs, so that a step that continues at once, as typeText
        // does without a text field, finds the following step at the front.
        Step step = std::move(steps->front());
        steps->pop_front();
        // The lock succeeds because the caller holds a strong pointer: the local run the first
        // time, the previous step's continuation after that.
        auto again = weakRun.lock();
        step([again] { (*again)(); });
    };
    (*run)();
}

std::vector<DevHarness::ScrollRequest> DevHarness::scrolls(const LaunchArguments& arguments) {
    std::vector<ScrollRequest> requests;
    for (const auto& value : arguments.values("--scroll")) {
        const auto numbers = LaunchArguments::numbers(value, ',');
        if (numbers.size() == 3) requests.push_back({{numbers[0], numbers[1]}, numbers[2]});
    }
    return requests;
}

std::vector<WindowHost::Point> DevHarness::clicks(const LaunchArguments& arguments) {
    std::vector<WindowHost::Point> points;
    for (const auto& value : arguments.values("--click")) {
        const auto numbers = LaunchArguments::numbers(value, ',');
        if (numbers.size() == 2) points.push_back({numbers[0], numbers[1]});
    }
    return points;
}

std::vector<std::string> DevHarness::typed(const LaunchArguments& arguments) { return arguments.values("--type"); }

std::vector<std::string> DevHarness::pressed(const LaunchArguments& arguments) { return arguments.values("--press"); }

// Where y grows upward, the distance from the top is turned into one from the bottom; a flipped
// view already counts from the top. With a frame at 0,0 and a height of 600, the point 10,20
// becomes 10,580 in the first case and stays 10,20 in the second.
WindowHost::Point DevHarness::windowPoint(const WindowHost::Content& content, WindowHost::Point at) {
    const double y = content.flipped ? at.y : content.frame.height - at.y;
    return {content.frame.x + at.x, content.frame.y + y};
}

void DevHarness::click(WindowHost::Point at, const WindowHost::Window& window) {
    const auto content = d_.host.content(window.id);
    if (!content) return;
    const auto point = windowPoint(*content, at);
    trace("click: content top-left " + pointText(at) + " → window " + pointText(point) + " (content " +
          frameText(content->frame) + " flipped=" + (content->flipped ? "true" : "false") + ")");
    // Posted after the trace line, so that line precedes whatever the click sets off.
    d_.host.postClick(window.id, point);
}

void DevHarness::scroll(WindowHost::Point at, double dy, const WindowHost::Window& window) {
    const auto content = d_.host.content(window.id);
    if (!content) return;
    const auto scrolled = d_.host.scroll(window.id, windowPoint(*content, at), dy);
    if (!scrolled) {
        trace("scroll: no scroll view under " + pointText(at));
        return;
    }
    // Positions lose their fraction here: 120.75 is traced as 120.
    trace("scroll: " + scrolled->view + " to y=" + wholeNumber(scrolled->y) + " of " + wholeNumber(scrolled->maxY));
}

void DevHarness::typeText(const std::string& text, const WindowHost::Window& window, std::function<void()> then) {
    std::optional<WindowHost::Point> under;
    // input runs every click before the first text, so the last "--click" value is where the
    // latest click went. Without clicks `under` stays empty.
    if (const auto points = clicks(d_.arguments); !points.empty()) {
        if (const auto content = d_.host.content(window.id)) under = windowPoint(*content, points.back());
    }
    if (!d_.host.takeTextField(window.id, under)) {
        trace("type: no text view has the focus or lies under the last click");
        then();
        return;
    }
    auto characters = std::make_shared<std::deque<std::string>>();
    for (const auto character : text::graphemes(text)) characters->emplace_back(character);
    // Counted now, because the queue is empty by the time the number is reported.
    const std::size_t count = characters->size();
    auto self = shared_from_this();
    // Types one character per call and schedules itself again after 0.03 seconds, so 40 characters
    // take about 1.2 seconds. It refers to itself weakly, as the runner in input does, while the
    // scheduled callback holds the strong pointer.
    auto next = std::make_shared<std::function<void()>>();
    *next = [self, characters, count, then = std::move(then), weakNext = std::weak_ptr<std::function<void()>>(next)] {
        // Reached one pause after the last character, so the field is read back once the host has
        // had time to take it. An empty text comes here at once and reports 0 characters.
        if (characters->empty()) {
            const auto field = self->d_.host.textField();
            self->trace("type: " + std::to_string(count) + " characters into " +
                        (field ? field->view : std::string("nothing")) + ", which now holds " +
                        quoted(field ? field->text : std::string()));
            then();
            return;
        }
        self->d_.host.typeCharacter(characters->front());
        characters->pop_front();
        auto again = weakNext.lock();
        self->wait(0.03, [again] { (*again)(); });
    };
    (*next)();
}

void DevHarness::press(const std::string& title, std::function<void()> then) {
    pressAttempt(title, 0, std::move(then));
}

void DevHarness::pressAttempt(const std::string& title, int attempt, std::function<void()> then) {
    if (d_.host.pressButton(title)) {
        trace("press: " + title);
        then();
        return;
    }
    if (attempt < 59) {
        wait(0.5, [self = shared_from_this(), title, attempt, then = std::move(then)] {
            self->pressAttempt(title, attempt + 1, then);
        });
        return;
    }
    const auto windows = d_.host.pressWindows();
    std::string windowTitles;
    for (std::size_t i = 0; i < windows.size(); ++i) windowTitles += (i > 0 ? " | " : "") + windows[i].title;
    std::string buttons;
    const auto titles = d_.host.buttonTitles();
    for (std::size_t i = 0; i < titles.size(); ++i) buttons += (i > 0 ? ", " : "") + titles[i];
    trace("press: no button titled " + title + " in " + std::to_string(windows.size()) + " windows (" + windowTitles +
          "); buttons: " + buttons);
    then();
}

std::string DevHarness::quoted(const std::string& text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control
        // characters below; as unsigned they stay above 0x20 and UTF-8 text goes through
        // unchanged.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
        case '"':
        case '\'':
            out += '\\';
            out += c;
            break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            if (byte < 0x20 || byte == 0x7f) {
                out += "\\u{";
                out += hex[byte >> 4];
                out += hex[byte & 0xf];
                out += '}';
            } else {
                out += c;
            }
        }
    }
    return out + '"';
}

std::string DevHarness::pointText(const WindowHost::Point& point) {
    return "{" + number(point.x) + ", " + number(point.y) + "}";
}

void DevHarness::finish() {
    snapshot(currentMainWindow().value_or(acting_), path_);
    // With "--stay" nothing more is scheduled, so the harness goes with its last callback while
    // the application runs on.
    if (!d_.arguments.has("--stay")) d_.host.terminate();
}

void DevHarness::snapshot(const WindowHost::Window& window, const std::string& file) {
    const auto picture = d_.host.grab(window.id);
    if (!picture) {
        console("snapshot: nothing to draw");
        return;
    }
    if (picture->png.empty()) return;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(picture->png.data(), static_cast<std::streamsize>(picture->png.size()));
    // Closing flushes the buffer, so a write error may show up only now. The one test after it
    // covers opening, writing and closing.
    out.close();
    if (!out) {
        const std::string reason = "couldn't write " + file + " (" + std::strerror(errno) + ")";
        trace("snapshot failed: " + reason);
        console("snapshot: " + reason);
        return;
    }
    const std::string line = "snapshot: " + file + " (" + std::to_string(picture->pixelWidth) + "x" +
                             std::to_string(picture->pixelHeight) + " px, scale " + scaleText(picture->scale) +
                             ", window " + frameText(window.frame) + ")";
    trace(line);
    console(line);
}

std::optional<WindowHost::Window> DevHarness::mainWindow(const std::vector<WindowHost::Window>& windows,
                                                         const std::optional<std::string>& wanted) {
    // With no visible sheet the word goes on as an ordinary title to look for, and after that the
    // largest window is taken.
    if (wanted == "sheet") {
        for (const auto& window : windows) {
            if (window.sheet && window.visible) return window;
        }
    }
    std::vector<WindowHost::Window> candidates;
    for (const auto& window : windows) {
        if (window.visible && window.titled) candidates.push_back(window);
    }
    if (wanted) {
        const std::string needle = text::lowercased(*wanted);
        for (const auto& window : candidates) {
            if (text::lowercased(window.title).find(needle) != std::string::npos) return window;
        }
    }
    std::optional<WindowHost::Window> largest;
    for (const auto& window : candidates) {
        // Compares areas, so 800 by 600 beats 1000 by 400. The strict comparison keeps the earlier
        // window on a tie.
        if (!largest || window.frame.width * window.frame.height > largest->frame.width * largest->frame.height) {
            largest = window;
        }
    }
    return largest;
}

std::string DevHarness::frameText(const WindowHost::Frame& frame) {
    return "{{" + number(frame.x) + ", " + number(frame.y) + "}, {" + number(frame.width) + ", " +
           number(frame.height) + "}}";
}

std::string DevHarness::listText(const std::vector<std::string>& elements) {
    std::string text = "[";
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) text += ", ";
        text += '"';
        for (const char c : elements[i]) {
            if (c == '"' || c == '\\') text += '\\';
            text += c;
        }
        text += '"';
    }
    return text + "]";
}

std::string DevHarness::windowLine(const WindowHost::Window& window) {
    return (window.title.empty() ? std::string("untitled") : window.title) + " " +
           (window.visible ? "visible" : "hidden") + " " + frameText(window.frame);
}

// Separators show as a dash and shortcuts in brackets, as in "Open [⌘O]". A menu without an item
// list reads the same as an empty one.
std::string DevHarness::menuLine(const WindowHost::Menu& menu) {
    std::string line = "menu " + menu.title + ": ";
    if (!menu.items) return line + "[]";
    std::vector<std::string> texts;
    for (const auto& item : *menu.items) {
        if (item.separator) {
            texts.emplace_back("—");
        } else {
            texts.push_back(item.shortcut.empty() ? item.title : item.title + " [" + item.shortcut + "]");
        }
    }
    return line + listText(texts);
}

}  // namespace velmarin::app
