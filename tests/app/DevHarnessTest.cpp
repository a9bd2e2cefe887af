/*
 * Runs the developer harness against a fake window host and checks the trace lines, console lines,
 * waits and host calls that come out. A test sets the host's windows, buttons and fields, then
 * DevHarness::start queues its first step on the host and FakeHost::runAll plays the queued steps
 * in turn, so no real time passes. The fake moves the same manual clock that the harness is given.
 * Other tests call the harness's flag parsing, window choice, point conversion and quoting
 * directly, or write trace files into a temporary folder.
 */
#include "automation/DevHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <sstream>

#include "automation/DevTrace.h"
#include "support/TemporaryFolder.h"

namespace velmarin::app {
namespace {

using namespace std::chrono_literals;
using Window = WindowHost::Window;

// Windows and menus as the test sets them; waits advance a manual clock and
// queue their continuation for the test to run.
class FakeHost final : public WindowHost {
public:
    explicit FakeHost(ManualClock& clock) : clock_(clock) {}

    std::vector<Window> windows() const override { return windowList; }
    bool isActive() const override { return active; }
    void activate() override { ++activations; }
    // Counts the request and gives the prepared answer, but adds no window to windowList. A run
    // that starts without windows therefore keeps finding none, whatever the answer was.
    std::optional<bool> openUntitled() override {
        ++untitledRequests;
        return untitledAnswer;
    }
    std::optional<std::vector<Menu>> menus() const override { return menuList; }
    void resizeContent(std::uintptr_t window, double width, double height) override {
        resized.push_back({window, width, height});
    }
    // The window is recorded even when picture is empty, so a test can tell a failed drawing from
    // a run that never tried to draw.
    std::optional<Picture> grab(std::uintptr_t window) override {
        grabbed.push_back(window);
        return picture;
    }
    void requestTab(const std::string& tab) override { tabs.push_back(tab); }
    void terminate() override { ++terminations; }
    // The clock jumps by the whole wait when the wait is asked for, so by the time the
    // continuation runs the wait already counts as over. Waits are kept in seconds: 400 million
    // nanoseconds are stored as 0.4.
    void after(std::chrono::nanoseconds wait, std::function<void()> then) override {
        waits.push_back(std::chrono::duration<double>(wait).count());
        clock_.advance(wait);
        pending.push_back(std::move(then));
    }

    std::optional<Content> content(std::uintptr_t) const override { return contentArea; }
    void postClick(std::uintptr_t window, Point at) override { clicked.push_back({window, at}); }
    // The point is recorded before the check for a scrolling view, so scrolledAt stays empty only
    // if the harness never asked for a scroll. Without a documentHeight the answer is none, which
    // the harness traces as a missing scroll view.
    std::optional<Scrolled> scroll(std::uintptr_t, Point at, double dy) override {
        scrolledAt.push_back(at);
        if (!documentHeight) return std::nullopt;
        auto result = scrolledTo(scrollY, dy, *documentHeight, 100);
        // The position is kept between calls, so the next scroll starts where this one ended
        // instead of at the top.
        scrollY = result.y;
        result.view = "ListView";
        return result;
    }
    // A field that already has the focus wins even without a click; otherwise a click must be
    // given and fieldUnderClick set. The point is stored in both cases, so a test can see which
    // click the harness passed on.
    bool takeTextField(std::uintptr_t, std::optional<Point> under) override {
        textUnder = under;
        taken = focused || (under && fieldUnderClick);
        return taken;
    }
    void typeCharacter(const std::string& character) override {
        characters.push_back(character);
        fieldText += character;
    }
    // Gives nothing until takeTextField has succeeded, and afterwards the text typed so far, which
    // is what the harness's type line reports as the field's content.
    std::optional<TextField> textField() const override {
        if (!taken) return std::nullopt;
        return TextField{"TextField", fieldText};
    }
    std::vector<Window> pressWindows() const override { return windowList; }
    // Attempts are counted from 1, and those before buttonFoundAtAttempt fail even for a title in
    // the list. With the value 3, calls one and two return false and the third looks the title up.
    // The match is exact, so case and trailing blanks count.
    bool pressButton(const std::string& title) override {
        ++pressAttempts;
        if (pressAttempts < buttonFoundAtAttempt) return false;
        if (std::find(buttons.begin(), buttons.end(), title) == buttons.end()) return false;
        pressedTitles.push_back(title);
        return true;
    }
    std::vector<std::string> buttonTitles() const override { return buttons; }

    // Each continuation is taken off the queue before it is called, because it may queue the next
    // step itself. The loop ends when a step queues nothing more, which is how a run comes to its
    // end here.
    void runAll() {
        while (!pending.empty()) {
            auto next = std::move(pending.front());
            pending.pop_front();
            next();
        }
    }

    struct Resize {
        std::uintptr_t window;
        double width, height;
        // EXPECT_EQ on whole vectors of these records needs the comparison.
        bool operator==(const Resize&) const = default;
    };

    std::vector<Window> windowList;
    bool active = true;
    int activations = 0;
    int untitledRequests = 0;
    std::optional<bool> untitledAnswer;
    std::optional<std::vector<Menu>> menuList;
    std::vector<Resize> resized;
    std::vector<std::uintptr_t> grabbed;
    // The first byte lies outside ASCII, so the test that reads the file back also shows that the
    // picture is written as raw bytes. The P after the escape is no hexadecimal digit and so ends
    // it.
    std::optional<Picture> picture = Picture{"\x89PNG-bytes", 800, 600, 1.0};
    std::vector<std::string> tabs;
    int terminations = 0;
    std::vector<double> waits;
    std::deque<std::function<void()>> pending;

    struct Click {
        std::uintptr_t window;
        Point at;
        bool operator==(const Click&) const = default;
    };
    // The true says that the content is flipped, with y counted from the top, so points given on
    // the command line reach the window unchanged unless a test replaces this area.
    std::optional<Content> contentArea = Content{{0, 0, 800, 600}, true};
    std::vector<Click> clicked;
    std::vector<Point> scrolledAt;
    // A scrolling view 100 high over a document this high; none: no scrolling view.
    std::optional<double> documentHeight;
    double scrollY = 0;
    bool focused = false;
    bool fieldUnderClick = false;
    bool taken = false;
    std::optional<Point> textUnder;
    std::vector<std::string> characters;
    std::string fieldText;
    std::vector<std::string> buttons;
    // At 1 the first attempt can already succeed; a higher number makes the button appear late.
    int buttonFoundAtAttempt = 1;
    int pressAttempts = 0;
    std::vector<std::string> pressedTitles;

private:
    ManualClock& clock_;
};

Window mainWindow() { return {.id = 1, .title = "Velmarin", .visible = true, .frame = {0, 0, 800, 600}}; }

class DevHarnessTest : public ::testing::Test {
protected:
    // Starts the harness with these arguments after the program's path and runs it to its end.
    bool run(std::vector<std::string> arguments) {
        // The flags under test have to follow a program path, as they do in a real argument list.
        arguments.insert(arguments.begin(), "velmarin");
        const bool started = DevHarness::start({LaunchArguments(arguments), host_, clock_,
                                                [this](const std::string& line) { traced_.push_back(line); },
                                                [this](const std::string& line) { console_.push_back(line); }});
        // When start declines the run nothing is queued, so this returns at once and the tests can
        // look at an untouched host.
        host_.runAll();
        return started;
    }
    std::string shot() const { return (temp_.path() / "shot.png").string(); }

    TemporaryFolder temp_{"velmarin-harness-"};
    // Members are built in the order they are declared, so the clock has to stand before the host,
    // which is built from it and keeps a reference to it. Destruction goes the other way, and the
    // host is gone before its clock.
    std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
    FakeHost host_{*clock_};
    std::vector<std::string> traced_;
    std::vector<std::string> console_;
};

TEST_F(DevHarnessTest, WithoutASnapshotPathNothingHappens) {
    host_.windowList = {mainWindow()};
    // None of the other flags starts a run by itself; only a --snapshot with a value does. No wait
    // and no trace line, not even the start line, may come of this.
    EXPECT_FALSE(run({"--dump-menus", "--stay", "--window-size", "1024x768"}));
    EXPECT_FALSE(run({"--snapshot"}));  // the flag last has no value
    EXPECT_TRUE(host_.waits.empty());
    EXPECT_TRUE(traced_.empty());
    EXPECT_EQ(host_.terminations, 0);
}

TEST_F(DevHarnessTest, AWindowUpAtOnceGivesTwoWindowLinesThenThePictureAndQuits) {
    // The second window is hidden, has no title and has a fractional height, which covers the
    // words "hidden" and "untitled" in the listing as well as numbers with and without decimals.
    host_.windowList = {mainWindow(), {.id = 2, .title = "", .visible = false, .frame = {10, 20, 300, 200.5}}};
    ASSERT_TRUE(run({"--snapshot", shot(), "--share-token", "secret"}));

    const std::string windows =
        R"(windows: ["Velmarin visible {{0, 0}, {800, 600}}", "untitled hidden {{10, 20}, {300, 200.5}}"] active=true)";
    // The listing comes twice because the standard four seconds are passed in two rounds of two.
    // The start line repeats the arguments but must replace the value of --share-token, so that
    // the token never lands in a trace.
    EXPECT_EQ(traced_, (std::vector<std::string>{
                           "start: --snapshot " + shot() + " --share-token <hidden>",
                           windows,
                           windows,
                           "snapshot: " + shot() + " (800x600 px, scale 1.0, window {{0, 0}, {800, 600}})",
                       }));
    // The console hears only the closing snapshot line, word for word as traced.
    EXPECT_EQ(console_, (std::vector<std::string>{traced_.back()}));
    // One second before the first look, then the two rounds.
    EXPECT_EQ(host_.waits, (std::vector<double>{1, 2, 2}));
    EXPECT_EQ(host_.grabbed, (std::vector<std::uintptr_t>{1}));
    EXPECT_EQ(host_.terminations, 1);
    std::ifstream file(shot(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "\x89PNG-bytes");
}

TEST_F(DevHarnessTest, NoWindowNudgesOnceByActivatingThenByAskingForAWindowAndQuitsEvenWhenToldToStay) {
    // A false answer has to show up in the nudge lines, and the run must go on asking after it.
    host_.untitledAnswer = false;
    ASSERT_TRUE(run({"--snapshot", shot(), "--after", "6", "--stay"}));
    // Six seconds make three rounds of two, each listing the windows and then nudging. The first
    // nudge activates the application, and the two later ones ask for an untitled window.
    EXPECT_EQ(traced_, (std::vector<std::string>{
                           "start: --snapshot " + shot() + " --after 6 --stay",
                           "windows: [] active=true",
                           "nudge: activate",
                           "windows: [] active=true",
                           "nudge: applicationOpenUntitledFile → false",
                           "windows: [] active=true",
                           "nudge: applicationOpenUntitledFile → false",
                           "snapshot: no main window",
                       }));
    EXPECT_EQ(host_.activations, 1);
    EXPECT_EQ(host_.untitledRequests, 2);
    EXPECT_EQ(console_, (std::vector<std::string>{"snapshot: no main window"}));
    EXPECT_TRUE(host_.grabbed.empty());
    // With --stay an application that has no window to show would be left running for good, so the
    // run ends it all the same.
    EXPECT_EQ(host_.terminations, 1);
    EXPECT_FALSE(std::filesystem::exists(shot()));
}

TEST_F(DevHarnessTest, WaitLengthsResizingTabAndSettling) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<double> waits;
        std::vector<FakeHost::Resize> resized;
        std::vector<std::string> tabs;
    };
    // The first wait of 1 is there in each case, and --after 0 leaves out the rounds that follow.
    // A size is split at the small x and empty pieces are dropped: "1024x768x" still gives two
    // numbers, while "1024x768x512" gives three and is ignored. Resizing adds a pause of 0.5, a
    // tab 0.6, and --settle its own length if that can be read.
    const Case cases[] = {
        {{"--after", "0"}, {1}, {}, {}},
        {{"--after", "-3"}, {1}, {}, {}},
        {{"--after", "soon"}, {1, 2, 2}, {}, {}},  // unreadable: the standard four seconds
        {{"--after", "0", "--window-size", "1024x768"}, {1, 0.5}, {{1, 1024, 768}}, {}},
        {{"--after", "0", "--window-size", "1024x768x"}, {1, 0.5}, {{1, 1024, 768}}, {}},
        {{"--after", "0", "--window-size", "1024X768"}, {1}, {}, {}},
        {{"--after", "0", "--window-size", "1024x768x512"}, {1}, {}, {}},
        {{"--after", "0", "--tab-after", "transcripts", "--settle", "2.5"}, {1, 0.6, 2.5}, {}, {"transcripts"}},
        {{"--after", "0", "--settle", "later"}, {1}, {}, {}},
    };
    for (const auto& c : cases) {
        // A fresh host for each case keeps the recorded waits apart. The clock is shared and runs
        // on, so the expected waits hold only if the harness counts from its own start.
        FakeHost host(*clock_);
        host.windowList = {mainWindow()};
        auto arguments = c.arguments;
        arguments.insert(arguments.begin(), {"velmarin", "--snapshot", shot()});
        // The trace function is left empty here, so this also shows that a run works without one.
        ASSERT_TRUE(DevHarness::start({LaunchArguments(arguments), host, clock_, {}, [](const std::string&) {}}));
        host.runAll();
        const auto text = ::testing::PrintToString(c.arguments);
        EXPECT_EQ(host.waits, c.waits) << text;
        EXPECT_EQ(host.resized, c.resized) << text;
        EXPECT_EQ(host.tabs, c.tabs) << text;
        EXPECT_EQ(host.terminations, 1) << text;
    }
}

TEST_F(DevHarnessTest, StayKeepsTheApplicationRunningAfterThePicture) {
    host_.windowList = {mainWindow()};
    // A relative path counts from the current folder.
    const auto here = std::filesystem::current_path();
    // The current folder belongs to the whole process. It is set back before the ASSERT below,
    // since a failing ASSERT leaves the test at once and later tests would then run in the wrong
    // folder.
    std::filesystem::current_path(temp_.path());
    const bool started = run({"--snapshot", "--stay"});  // the path is the text "--stay", which also counts as present
    std::filesystem::current_path(here);
    ASSERT_TRUE(started);
    EXPECT_EQ(host_.grabbed.size(), 1u);
    EXPECT_EQ(host_.terminations, 0);
    EXPECT_TRUE(std::filesystem::exists(temp_.path() / "--stay"));
}

TEST_F(DevHarnessTest, APictureThatCantBeWrittenIsReportedAndTheRunStillEnds) {
    host_.windowList = {mainWindow()};
    const std::string path = (temp_.path() / "missing" / "shot.png").string();
    // The parent folder doesn't exist and the harness must not make it. The trace and the console
    // get different wording for the same failure, so they are checked separately.
    ASSERT_TRUE(run({"--snapshot", path, "--after", "0"}));
    ASSERT_EQ(traced_.size(), 2u);
    EXPECT_TRUE(traced_[1].starts_with("snapshot failed: ")) << traced_[1];
    ASSERT_EQ(console_.size(), 1u);
    EXPECT_TRUE(console_[0].starts_with("snapshot: ")) << console_[0];
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(host_.terminations, 1);

    // Nothing to draw: only the console hears of it.
    traced_.clear();
    console_.clear();
    host_.picture.reset();
    // This second run uses the same host, which is why both lists of lines were cleared first. The
    // other recordings, such as terminations, carry on from the first run.
    ASSERT_TRUE(run({"--snapshot", shot(), "--after", "0"}));
    EXPECT_EQ(console_, (std::vector<std::string>{"snapshot: nothing to draw"}));
    EXPECT_EQ(traced_.size(), 1u);  // the start line alone
}

TEST_F(DevHarnessTest, TheMenuDumpListsFileWindowAndHelpInMenuOrder) {
    using Item = WindowHost::MenuItem;
    host_.windowList = {mainWindow()};
    // Help stands before File on purpose: the dump has to keep this order and not one of its own.
    // The item marked true is a separator and appears as a dash, and Window has no item list,
    // which is printed like an empty one.
    host_.menuList = std::vector<WindowHost::Menu>{
        {"Velmarin", std::vector<Item>{{"About", ""}}},
        {"Help", std::vector<Item>{{"Velmarin Help", "Ctrl+?"}}},
        {"File", std::vector<Item>{{"New Podcast…", "Ctrl+N"}, {"", "", true}, {"Say \"hi\" \\ there", ""}}},
        {"Edit", std::vector<Item>{{"Copy", "Ctrl+C"}}},
        {"Window", std::nullopt},
    };
    // With --after 0 there are no window listings, so the five lines are the start, three menus
    // and the picture. The Velmarin and Edit menus are left out.
    ASSERT_TRUE(run({"--snapshot", shot(), "--after", "0", "--dump-menus"}));
    ASSERT_EQ(traced_.size(), 5u);
    EXPECT_EQ(traced_[1], R"(menu Help: ["Velmarin Help [Ctrl+?]"])");
    EXPECT_EQ(traced_[2], R"(menu File: ["New Podcast… [Ctrl+N]", "—", "Say \"hi\" \\ there"])");
    EXPECT_EQ(traced_[3], "menu Window: []");
    EXPECT_TRUE(traced_[4].starts_with("snapshot: "));
}

TEST(DevHarnessMainWindow, TheChoiceFollowsSheetsTitlesAndSize) {
    const Window small{.id = 1, .title = "Settings", .visible = true, .frame = {0, 0, 400, 300}};
    const Window large{.id = 2, .title = "Velmarin", .visible = true, .frame = {0, 0, 1000, 700}};
    const Window hidden{.id = 3, .title = "Huge", .visible = false, .frame = {0, 0, 5000, 5000}};
    // Larger than the other visible windows but without a title bar, so it shows that size alone
    // doesn't decide.
    const Window popup{.id = 4, .title = "Menu", .visible = true, .titled = false, .frame = {0, 0, 3000, 3000}};
    const Window sheet{.id = 5, .title = "", .visible = true, .sheet = true, .frame = {0, 0, 100, 100}};
    const Window twin{.id = 6, .title = "Twin", .visible = true, .frame = {0, 0, 1000, 700}};
    struct Case {
        std::vector<Window> windows;
        std::optional<std::string> wanted;
        std::optional<std::uintptr_t> chosen;
    };
    // Size means area: large has 1000 × 700 = 700000 against 400 × 300 = 120000 for small. A
    // wanted text that matches nothing falls back to the largest window, so a mistyped title still
    // gives a picture. The result is empty only when no visible titled window is left.
    const Case cases[] = {
        {{small, large, hidden, popup}, std::nullopt, 2},  // the largest titled visible window
        {{small, large}, "SETTINGS", 1},                   // a title holding the text, without case
        {{small, large}, "nothing like it", 2},
        {{small, large, sheet}, "sheet", 5},
        {{small, large}, "sheet", 2},      // no sheet: titles, then the largest
        {{large, twin}, std::nullopt, 2},  // equal areas: the earlier window
        {{hidden, popup}, std::nullopt, std::nullopt},
        {{}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto chosen = DevHarness::mainWindow(c.windows, c.wanted);
        // Only the ids are compared, with none standing for no choice.
        EXPECT_EQ(chosen ? std::optional(chosen->id) : std::nullopt, c.chosen) << c.wanted.value_or("(none)");
    }
}

TEST(DevTraceFile, LinesAreAppendedWithTheTimeOfDayAndNeverTruncate) {
    TemporaryFolder temp("velmarin-trace-");
    const auto file = temp.path() / "t.txt";
    const auto clock = std::make_shared<ManualClock>();

    EXPECT_FALSE(DevTrace::fromArguments({"velmarin", "--trace"}, clock));  // the flag last: no trace
    EXPECT_FALSE(DevTrace::fromArguments({"velmarin"}, clock));

    {
        std::ofstream earlier(file);
        earlier << "earlier run\n";
    }
    // The flag is given twice and the first value counts, so other.txt must not appear.
    const auto trace = DevTrace::fromArguments({"velmarin", "--trace", file.string(), "--trace", "other.txt"}, clock);
    ASSERT_TRUE(trace);
    trace("first");
    // A line break inside the text stays as it is, and the time stands only before the first part.
    trace("two\nlines");
    // The manual clock hasn't moved since the lines were written, so the time worked out here is
    // the one they carry.
    const std::string time = DevTrace::timeOfDay(clock->now());
    EXPECT_FALSE(time.empty());
    std::ifstream in(file);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), "earlier run\n" + time + " first\n" + time + " two\nlines\n");
    EXPECT_FALSE(std::filesystem::exists("other.txt"));

    // A missing file is made; one in a missing folder is lost without a word.
    const auto fresh = temp.path() / "fresh.txt";
    DevTrace::append(fresh, "made\n");
    DevTrace::append(temp.path() / "missing" / "t.txt", "lost\n");
    std::ifstream made(fresh);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(made), {}), "made\n");
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "missing"));
}

TEST_F(DevHarnessTest, InputFlagsAreReadAtEveryOccurrence) {
    using Point = WindowHost::Point;
    struct Case {
        std::vector<std::string> arguments;
        std::vector<DevHarness::ScrollRequest> scrolls;
        std::vector<Point> clicks;
        std::vector<std::string> typed;
        std::vector<std::string> pressed;
    };
    // Numbers are split at commas, and pieces that are empty or no number are dropped before
    // counting. A click needs exactly two numbers left and a scroll three: "100,200,abc,50" leaves
    // 100, 200 and 50, which is the point and then the distance. The value of --type or --press is
    // whatever argument follows, even one that looks like a flag, and that argument may still be
    // read as a flag too.
    const Case cases[] = {
        {{"--click", "10,20", "--click", "-1.5,3e1"}, {}, {{10, 20}, {-1.5, 30}}, {}, {}},
        {{"--click", "10, 20"}, {}, {}, {}, {}},  // a blank makes the piece no number, and one number is left
        {{"--click", "1,,2,"}, {}, {{1, 2}}, {}, {}},
        {{"--click", "1,2,3"}, {}, {}, {}, {}},
        {{"--click", "1"}, {}, {}, {}, {}},
        {{"--scroll", "100,200,abc,50"}, {{{100, 200}, 50}}, {}, {}, {}},  // the word goes before counting
        {{"--scroll", "100,200"}, {}, {}, {}, {}},
        {{"--scroll", "0x10,1,-2"}, {{{16, 1}, -2}}, {}, {}, {}},  // strtod reads hexadecimal too
        {{"--type", "--press", "Done"}, {}, {}, {"--press"}, {"Done"}},
        {{"--type", "a", "--type", ""}, {}, {}, {"a", ""}, {}},
        {{"--press", "--press", "x"}, {}, {}, {}, {"--press", "x"}},
        {{"--Click", "1,2", "--press"}, {}, {}, {}, {}},  // case counts; a flag last gives nothing
    };
    for (const auto& c : cases) {
        auto arguments = c.arguments;
        arguments.insert(arguments.begin(), "velmarin");
        const LaunchArguments launch(arguments);
        const auto text = ::testing::PrintToString(c.arguments);
        EXPECT_EQ(DevHarness::scrolls(launch), c.scrolls) << text;
        EXPECT_EQ(DevHarness::clicks(launch), c.clicks) << text;
        EXPECT_EQ(DevHarness::typed(launch), c.typed) << text;
        EXPECT_EQ(DevHarness::pressed(launch), c.pressed) << text;
    }
}

TEST_F(DevHarnessTest, ContentPointsBecomeWindowPoints) {
    using Content = WindowHost::Content;
    using Point = WindowHost::Point;
    // Points are counted from the content's top left. In a content area that isn't flipped y grows
    // upwards, so 100 below the top of a height of 600 becomes 500.
    EXPECT_EQ(DevHarness::windowPoint(Content{{0, 0, 800, 600}, false}, {10, 100}), (Point{10, 500}));
    EXPECT_EQ(DevHarness::windowPoint(Content{{0, 0, 800, 600}, true}, {10, 100}), (Point{10, 100}));
    // The content's own origin is added: 5 − 2.5 = 2.5 across and 40 + 0 = 40 down. A negative
    // coordinate is allowed.
    EXPECT_EQ(DevHarness::windowPoint(Content{{5, 40, 800, 600}, true}, {-2.5, 0}), (Point{2.5, 40}));
}

TEST_F(DevHarnessTest, ScrollsThenClicksThenTypingThenPressesWithTheirPauses) {
    host_.windowList = {mainWindow()};
    host_.documentHeight = 400;  // 300 past the visible 100
    host_.fieldUnderClick = true;
    host_.buttons = {"Save"};
    // The flags are given in a jumbled order to show that the kind of input sets the order of the
    // steps. Within one kind the order of the arguments stays.
    ASSERT_TRUE(run({"--snapshot", shot(), "--after", "0", "--press", "Save", "--type", "hé👍🏽", "--click", "5,6",
                     "--scroll", "1,2,250", "--scroll", "1,2,250", "--scroll", "1,2,-900", "--click", "7,8"}));
    // Scroll positions stay between 0 and 400 − 100 = 300: 250 more from 250 would be 500 and
    // stops at 300, and 900 back from there stops at 0. The first and last entries are compared
    // with themselves, since other tests check the start and picture lines.
    EXPECT_EQ(traced_, (std::vector<std::string>{
                           traced_.front(),
                           "scroll: ListView to y=250 of 300",
                           "scroll: ListView to y=300 of 300",
                           "scroll: ListView to y=0 of 300",
                           "click: content top-left {5, 6} → window {5, 6} (content {{0, 0}, {800, 600}} flipped=true)",
                           "click: content top-left {7, 8} → window {7, 8} (content {{0, 0}, {800, 600}} flipped=true)",
                           R"(type: 3 characters into TextField, which now holds "hé👍🏽")",
                           "press: Save",
                           traced_.back(),
                       }));
    EXPECT_EQ(host_.clicked, (std::vector<FakeHost::Click>{{1, {5, 6}}, {1, {7, 8}}}));
    EXPECT_EQ(host_.textUnder, (WindowHost::Point{7, 8}));  // the last click, whether or not it hit a field
    // The thumb and its skin tone are two code points but one character to the reader, so they
    // must be typed in one call.
    EXPECT_EQ(host_.characters, (std::vector<std::string>{"h", "é", "👍🏽"}));
    EXPECT_EQ(host_.pressedTitles, (std::vector<std::string>{"Save"}));
    // After the opening second come 0.4 for each scroll, 0.6 for each click, 0.03 for each typed
    // character and 0.8 after the press.
    EXPECT_EQ(host_.waits, (std::vector<double>{1, 0.4, 0.4, 0.4, 0.6, 0.6, 0.03, 0.03, 0.03, 0.8}));
    EXPECT_EQ(host_.grabbed.size(), 1u);
}

TEST_F(DevHarnessTest, InputFailuresAreTracedAndTheRunGoesOn) {
    host_.windowList = {mainWindow()};
    // Neither title equals "save": one differs in case and the other ends in a blank. Both are
    // still listed, so the trace shows the near misses.
    host_.buttons = {"Save", "save "};
    ASSERT_TRUE(run({"--snapshot", shot(), "--after", "0", "--scroll", "3,4,10", "--type", "x", "--press", "save",
                     "--tab-after", "transcripts"}));
    EXPECT_EQ(traced_, (std::vector<std::string>{
                           traced_.front(),
                           "scroll: no scroll view under {3, 4}",
                           "type: no text view has the focus or lies under the last click",
                           R"(press: no button titled save in 1 windows (Velmarin); buttons: Save, save )",
                           traced_.back(),
                       }));
    EXPECT_FALSE(host_.textUnder);  // no click given: only the focus counts
    EXPECT_TRUE(host_.characters.empty());
    EXPECT_EQ(host_.pressAttempts, 60);
    // The press tries 60 times half a second apart, then the run pauses and goes on to the tab.
    std::vector<double> waits{1, 0.4};
    // Sixty attempts have only 59 gaps between them; after the last one the usual pause for a
    // press follows at once.
    waits.insert(waits.end(), 59, 0.5);
    waits.insert(waits.end(), {0.8, 0.6});
    EXPECT_EQ(host_.waits, waits);
    EXPECT_EQ(host_.tabs, (std::vector<std::string>{"transcripts"}));
    EXPECT_EQ(host_.terminations, 1);
}

TEST_F(DevHarnessTest, WithoutContentClicksAndScrollsDoNothingButThePausesStay) {
    host_.windowList = {mainWindow()};
    host_.contentArea.reset();
    // A scrolling view is on offer, so the missing content area is the only reason why nothing is
    // scrolled.
    host_.documentHeight = 400;
    ASSERT_TRUE(run({"--snapshot", shot(), "--after", "0", "--scroll", "1,2,3", "--click", "1,2", "--click", "3,4"}));
    EXPECT_EQ(traced_.size(), 2u);  // start and picture only
    EXPECT_TRUE(host_.clicked.empty());
    EXPECT_TRUE(host_.scrolledAt.empty());
    EXPECT_EQ(host_.waits, (std::vector<double>{1, 0.4, 0.6, 0.6}));
}

TEST_F(DevHarnessTest, APressWaitsForTheButtonAndAFocusedFieldTakesEmptyTyping) {
    host_.windowList = {mainWindow()};
    host_.buttons = {"Later"};
    // Two failed attempts cost 0.5 each, and the 0.8 after the successful third one closes the
    // list of waits.
    host_.buttonFoundAtAttempt = 3;  // shows up during the waits
    host_.focused = true;
    ASSERT_TRUE(run({"--snapshot", shot(), "--after", "0", "--type", "", "--press", "Later"}));
    EXPECT_EQ(traced_[1], R"(type: 0 characters into TextField, which now holds "")");
    EXPECT_EQ(traced_[2], "press: Later");
    EXPECT_EQ(host_.waits, (std::vector<double>{1, 0.5, 0.5, 0.8}));
}

TEST_F(DevHarnessTest, NoWindowsAtAllListsNothingInThePressFailure) {
    host_.windowList = {mainWindow()};
    auto arguments = std::vector<std::string>{"velmarin", "--snapshot", shot(), "--after", "0", "--press", "Go"};
    ASSERT_TRUE(DevHarness::start(
        {LaunchArguments(arguments), host_, clock_, [this](const std::string& line) { traced_.push_back(line); }, {}}));
    // The window goes away once the run has chosen it.
    host_.pending.front()();
    host_.pending.pop_front();
    host_.windowList.clear();
    host_.runAll();
    EXPECT_NE(std::find(traced_.begin(), traced_.end(), "press: no button titled Go in 0 windows (); buttons: "),
              traced_.end());
}

TEST(DevHarnessText, QuotedLiteralsEscapeQuotesBackslashesAndControls) {
    const std::pair<std::string, std::string> cases[] = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {R"(say "hi" it's \ done)", R"("say \"hi\" it\'s \\ done")"},
        {"a\nb\rc\td", R"("a\nb\rc\td")"},
        {std::string("nul\0end", 7), R"("nul\0end")"},
        {"\x1b[0m\x7f", R"("\u{1B}[0m\u{7F}")"},
        {"naïve 👍", R"("naïve 👍")"},  // outside ASCII as it stands
    };
    for (const auto& [text, literal] : cases) EXPECT_EQ(DevHarness::quoted(text), literal) << literal;
}

}  // namespace
}  // namespace velmarin::app
