/*
 * Checks what the settings rules return for given inputs: states, button flags and the exact
 * wording a row shows. The tests pass in installed files, environment maps, an existence predicate
 * and the current time as plain values, so each case fixes its own conditions. Larger sets of
 * cases are tables run in a loop, with inputs and expected results side by side and the failing
 * row named in the output. Where several conditions hold at once, the tables also fix which one
 * wins, so reordering checks in the rules shows up here.
 */
#include "rules/SettingsRules.h"

#include <gtest/gtest.h>

#include <set>

#include "support/UserDefaults.h"

#include <nlohmann/json.hpp>

namespace velmarin::app {
namespace {
namespace settingsRulesTest {

using namespace SettingsRules;
using Case = CatalogRow::Case;
using Use = CatalogRow::Use;

// Copies the entry with this name out of the catalogue. A name that is not there throws, so the
// test stops with that message instead of comparing against an empty model.
WhisperModelInfo catalogue(std::string_view name) {
    for (const auto& info : WhisperModelCatalog::all()) {
        if (info.name == name) return info;
    }
    throw std::logic_error("not in the catalogue");
}

// Builds an installed model as if found in /models. Nothing is written to disk; the rules see just
// the name, path and byte count.
InstalledWhisperModel file(std::string fileName, std::int64_t bytes) {
    return InstalledWhisperModel{fileName, "/models/" + fileName, bytes};
}

TEST(SettingsRulesTest, PickerListsInstalledModelsOrNoneInstalled) {
    // An empty list still gives one entry. Its empty value tells it apart from a real model, whose
    // value is a file name.
    const auto none = whisperPickerEntries({});
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].label, "None installed");
    EXPECT_EQ(none[0].value, "");

    // The label drops a leading "ggml-" and the ".bin" ending and adds the size in decimal units:
    // 147,951,465 bytes read 148 MB and 1,200 bytes read 1 KB. The value keeps the full file name,
    // since that is what identifies the choice.
    const auto two = whisperPickerEntries({file("ggml-base.en.bin", 147'951'465), file("my-model.bin", 1'200)});
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].label, "base.en · 148 MB");
    EXPECT_EQ(two[0].value, "ggml-base.en.bin");
    EXPECT_EQ(two[1].label, "my-model · 1 KB");
    EXPECT_EQ(two[1].value, "my-model.bin");
}

TEST(SettingsRulesTest, CatalogueRowStateTable) {
    // The two models differ in one respect that matters below: turbo is the recommended one, so it
    // can become prominent, and base cannot.
    const auto turbo = catalogue(WhisperModelCatalog::recommendedName);
    const auto base = catalogue("base.en");
    // Transfers are keyed by file name, not by catalogue name. This one belongs to base, so
    // turbo's row has to ignore it.
    const std::map<std::string, WhisperModelManager::Transfer> baseRunning{
        {base.fileName(), {0.25, "37 MB of 148 MB"}}};
    const std::vector<InstalledWhisperModel> baseOnDisk{file(base.fileName(), 5'000)};
    // Index 1 is base, so rows that pass both[1] as the selection have base chosen and turbo
    // merely installed.
    const std::vector<InstalledWhisperModel> both{file(turbo.fileName(), 9'000), file(base.fileName(), 5'000)};

    // The members from info to selected are the arguments of catalogRow in call order; the four
    // after them are the expected result.
    struct Row {
        const char* name;
        WhisperModelInfo info;
        bool offersUse;
        std::map<std::string, WhisperModelManager::Transfer> transfers;
        std::vector<InstalledWhisperModel> installed;
        std::optional<InstalledWhisperModel> selected;
        // The use value is compared in every state. Rows that are transferring or not installed
        // expect installedLabel with 0 bytes, even if a file of that name is on disk.
        Case state;
        Use use;
        bool prominent;
        std::int64_t bytes;
    };
    // Prominence needs three things together: the recommended model, use being offered, and no
    // model installed. The last four rows start from the case where all hold and then drop them
    // one at a time: use not offered, base already installed, and base in place of turbo.
    const Row rows[] = {
        {"transfer wins over an installed file of the same name", base, true, baseRunning, baseOnDisk, baseOnDisk[0],
         Case::transferring, Use::installedLabel, false, 0},
        {"another model's transfer does not count",
         turbo,
         false,
         baseRunning,
         {},
         std::nullopt,
         Case::notInstalled,
         Use::installedLabel,
         false,
         0},
        {"installed without use offered reads Installed, even when chosen",
         base,
         false,
         {},
         baseOnDisk,
         baseOnDisk[0],
         Case::installed,
         Use::installedLabel,
         false,
         5'000},
        {"installed and chosen reads In use", base, true, {}, both, both[1], Case::installed, Use::inUse, false, 5'000},
        {"installed, another chosen offers Use",
         turbo,
         true,
         {},
         both,
         both[1],
         Case::installed,
         Use::useButton,
         false,
         9'000},
        {"recommended, nothing installed, use offered: prominent",
         turbo,
         true,
         {},
         {},
         std::nullopt,
         Case::notInstalled,
         Use::installedLabel,
         true,
         0},
        {"recommended in Settings: never prominent",
         turbo,
         false,
         {},
         {},
         std::nullopt,
         Case::notInstalled,
         Use::installedLabel,
         false,
         0},
        {"recommended once anything is installed: plain",
         turbo,
         true,
         {},
         baseOnDisk,
         baseOnDisk[0],
         Case::notInstalled,
         Use::installedLabel,
         false,
         0},
        {"another model with nothing installed: plain",
         base,
         true,
         {},
         {},
         std::nullopt,
         Case::notInstalled,
         Use::installedLabel,
         false,
         0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The selection is passed separately from the installed list, so a row can tell "In use"
        // from "Use" by comparing its own model with the chosen one.
        const auto shown = catalogRow(row.info, row.offersUse, row.transfers, row.installed, row.selected);
        EXPECT_EQ(shown.state, row.state);
        EXPECT_EQ(shown.use, row.use);
        EXPECT_EQ(shown.prominent, row.prominent);
        EXPECT_EQ(shown.bytes, row.bytes);
    }

    // The table does not compare the progress fields, so they are checked here. Fraction and
    // detail arrive unchanged from the transfer, although base is also on disk. The download title
    // takes its size from the catalogue, as no file exists to measure.
    const auto transferring = catalogRow(base, false, baseRunning, baseOnDisk, std::nullopt);
    EXPECT_EQ(transferring.fraction, 0.25);
    EXPECT_EQ(transferring.detail, "37 MB of 148 MB");
    EXPECT_EQ(catalogRow(turbo, false, {}, {}, std::nullopt).downloadTitle, "Download 1.62 GB");
}

TEST(SettingsRulesTest, SliderHoldsBoundsAndStepsAndTextHasTwoDecimals) {
    struct Row {
        double value;
        double slider;
        const char* text;
    };
    // The range is 0.1 to 0.6 in steps of 0.05. So 0.05 rises to 0.1, 0.9 falls to 0.6, and 0.33,
    // which is 6.6 steps, rounds to 7 steps or 0.35. NaN compares false with any bound, so it has
    // its own row and must land on the lower end.
    const Row rows[] = {
        {0.3, 0.3, "0.30"},   {0.05, 0.1, "0.10"}, {0.9, 0.6, "0.60"},
        {0.33, 0.35, "0.35"}, {0.6, 0.6, "0.60"},  {std::nan(""), 0.1, "0.10"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        // Multiples of 0.05 have no exact binary form, so the comparison allows the last few bits
        // to differ. The text is made from the slider's value, not from the raw one, so label and
        // knob agree.
        EXPECT_DOUBLE_EQ(sliderThreshold(row.value), row.slider);
        EXPECT_EQ(thresholdText(sliderThreshold(row.value)), row.text);
    }
}

TEST(SettingsRulesTest, SpeakerModelsRowStates) {
    // A running download wins even though the models are reported as installed.
    const auto downloading = speakerModelsRow(true, true, 30'000'000, 21'000'000);
    EXPECT_EQ(downloading.state, SpeakerModelsRow::Case::downloading);
    // The third argument is the size on disk, which the installed row shows: 30,400,000 bytes read
    // 30.4 MB. The fourth is the download size and appears in the button title of the missing row
    // below.
    const auto installed = speakerModelsRow(false, true, 30'400'000, 21'000'000);
    EXPECT_EQ(installed.state, SpeakerModelsRow::Case::installed);
    EXPECT_EQ(installed.sizeText, "30.4 MB");
    const auto missing = speakerModelsRow(false, false, 0, 21'000'000);
    EXPECT_EQ(missing.state, SpeakerModelsRow::Case::notInstalled);
    EXPECT_EQ(missing.downloadTitle, "Download 21 MB");
}

TEST(SettingsRulesTest, StorageRules) {
    // The environment is an ordinary map handed to the rule, so the variables of the process
    // running the test play no part. The default root is XDG_DATA_HOME with "Velmarin" appended.
    const Environment plain{{"HOME", "/home/ana"}, {"XDG_DATA_HOME", "/home/ana/.local/share"}};
    Environment relocated = plain;
    relocated["VELMARIN_HOME"] = "/srv/velmarin-test";
    Environment emptyHome = plain;
    emptyHome["VELMARIN_HOME"] = "";
    const std::set<std::string> present{"/media/disk/podcasts", "/home/ana/a-file"};
    // Stands in for the file system. It matches whole path strings and cannot tell a file from a
    // folder, which is why a plain file at the chosen path raises no warning below.
    const auto exists = [&](const std::filesystem::path& path) { return present.contains(path.string()); };

    struct Row {
        const char* name;
        Environment environment;
        std::optional<std::string> stored;
        std::string root;
        bool choose;
        bool reset;
        bool warning;
    };
    // A stored absolute path is shown even when it is gone, with a warning, rather than replaced
    // by the default. A non-empty VELMARIN_HOME overrides the stored path altogether: /media/gone
    // is missing in that row too, yet no warning appears, because that folder is not used in this
    // run.
    const Row rows[] = {
        {"nothing chosen", plain, std::nullopt, "/home/ana/.local/share/Velmarin", true, false, false},
        {"a chosen folder that is there", plain, "/media/disk/podcasts", "/media/disk/podcasts", true, true, false},
        {"a chosen folder that has gone", plain, "/media/gone", "/media/gone", true, true, true},
        {"a plain file at the chosen path counts as there", plain, "/home/ana/a-file", "/home/ana/a-file", true, true,
         false},
        {"a relative stored path counts as no choice", plain, "media/disk", "/home/ana/.local/share/Velmarin", true,
         false, false},
        {"relocated: the folder of the run, no choice, no warning", relocated, "/media/gone", "/srv/velmarin-test",
         false, false, false},
        {"an empty VELMARIN_HOME does not relocate", emptyHome, "/media/disk/podcasts", "/media/disk/podcasts", true,
         true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        UserDefaults defaults;
        // The key is written just for rows with a stored value, so nullopt means the key is
        // absent, not that it holds an empty string.
        if (row.stored) defaults.set(AppPaths::podcastsFolderKey, *row.stored);
        const auto shown = storageRow(defaults, row.environment, exists);
        EXPECT_EQ(shown.rootPath, row.root);
        EXPECT_EQ(shown.chooseEnabled, row.choose);
        EXPECT_EQ(shown.showsReset, row.reset);
        EXPECT_EQ(shown.showsMissingWarning, row.warning);
        // The help text has to follow the button: when choosing is disabled it names the variable
        // responsible.
        EXPECT_EQ(shown.chooseHelp, row.choose ? "Choose the folder new podcasts go into"
                                               : "VELMARIN_HOME names the folder for this run.");
    }
}

TEST(SettingsRulesTest, DraftsNeedVisibleCharacters) {
    struct Row {
        const char* draft;
        bool saving;
        bool canSave;
    };
    // Outer blanks do not make a draft unusable and inner ones are fine; what counts is one
    // visible character. The last row has a good draft but a save already running, which blocks a
    // second one.
    const Row rows[] = {
        {"", false, false},         {"  \t ", false, false}, {" s3cret\t", false, true},
        {"two words", false, true}, {"s3cret", true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.draft);
        EXPECT_EQ(canSave(row.draft, row.saving), row.canSave);
    }
    EXPECT_EQ(secretPlaceholder(true, "Same on every computer"), "Replace…");
    EXPECT_EQ(secretPlaceholder(false, "Same on every computer"), "Same on every computer");

    // The shared secret: 12 characters at least, counted as a person sees them.
    EXPECT_EQ(sharedSecretProblem(""), "");
    // Thirteen characters with an inner space, which counts like any other character. The empty
    // draft above gives no message, so an untouched field shows no complaint.
    EXPECT_EQ(sharedSecretProblem("correct horse"), "");
    // Twelve accented letters, 24 bytes in UTF-8. They pass at exactly the minimum.
    EXPECT_EQ(sharedSecretProblem("\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9"), "");
    EXPECT_EQ(sharedSecretProblem("x"), "Use at least 12 characters, so that other computers can't guess the secret.");
    // The word has 11 letters, 15 characters with the blanks around it. Outer blanks must not help
    // a secret reach 12.
    EXPECT_NE(sharedSecretProblem("  elevenchars  "), "");
    EXPECT_NE(sharedSecretProblem("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"), "");

    // A secret saved before that rule: the row says it serves nothing and what to do.
    const std::string savedTooShort =
        "The saved shared secret is shorter than 12 characters, so this computer accepts no jobs and other "
        "computers refuse the work it sends. Save a longer one here, the same on every computer.";
    // No saved secret gives no message. That differs from a saved one that is too short, down to
    // the boundary below: 11 letters are reported, 12 are not.
    EXPECT_EQ(savedSecretProblem(std::nullopt), "");
    EXPECT_EQ(savedSecretProblem("x"), savedTooShort);
    EXPECT_EQ(savedSecretProblem("abcdefghijk"), savedTooShort);
    EXPECT_EQ(savedSecretProblem("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"),
              savedTooShort);
    EXPECT_EQ(savedSecretProblem("abcdefghijkl"), "");

    // Host and token each need visible text, and the flag at the end blocks adding even when both
    // are filled in. Blanks around the host do no harm.
    EXPECT_FALSE(canAddSite("", "tok", false));
    EXPECT_FALSE(canAddSite("fans.example", " \t", false));
    EXPECT_FALSE(canAddSite("fans.example", "tok", true));
    EXPECT_TRUE(canAddSite(" fans.example ", "tok", false));

    const std::string blankText = "Enter a name: other computers find this one by it.";
    const std::string longText = "Use a shorter name: service discovery takes at most 63 bytes (an accented letter "
                                 "counts as two, many other characters as three).";
    // 31 two-byte letters make 62 bytes, one short of the 63 allowed. One more ASCII letter still
    // fits, one more accented letter does not.
    std::string accented;
    for (int i = 0; i < 31; ++i) accented += "\u00E9";
    // The last row is 64 blanks and expects the length message, not the blank one. So length is
    // judged first, on the untrimmed draft.
    const struct {
        std::string draft;
        std::string problem;
    } names[] = {
        {"", blankText},
        {"   ", blankText},
        {"\t", blankText},
        {"Studio", ""},
        {std::string(63, 'x'), ""},
        {std::string(64, 'x'), longText},
        {accented + "a", ""},             // 31 letters, 63 bytes
        {accented + "\u00E9", longText},  // 32 letters, 64 bytes
        {std::string(64, ' '), longText},
    };
    for (const auto& name : names) EXPECT_EQ(networkNameProblem(name.draft), name.problem) << name.draft;
}

TEST(SettingsRulesTest, APortIsDigitsOnlyFromOneTo65535) {
    // An empty {} means no port, which differs from port 0. Leading zeros are accepted, so "0080"
    // is 80. 65536 would wrap to 0 in 16 bits and 99999999999 does not fit in 32, so a value has
    // to be rejected before it is narrowed. Signs, blanks and separators are refused rather than
    // skipped.
    const struct {
        const char* draft;
        std::optional<std::uint16_t> port;
    } cases[] = {
        {"47871", 47871},    {"1", 1},       {"65535", 65535},
        {"0080", 80},        {"0", {}},      {"65536", {}},
        {"99999999999", {}}, {"", {}},       {"8o8o", {}},
        {"80 80", {}},       {" 8080", {}},  {"-1", {}},
        {"+80", {}},         {"47,871", {}}, {"\xd9\xa8\xd9\xa0", {}},  // Arabic-Indic digits
    };
    for (const auto& c : cases) EXPECT_EQ(typedPort(c.draft), c.port) << c.draft;
}

TEST(SettingsRulesTest, NetworkStatusLinePrecedence) {
    using C = NetworkStatusLine::Case;
    using A = NetworkStatusInput::Announcement;
    // The last three fields are the requesting computer, the percentage and the step detail. Left
    // empty here, they drop out of the detail line, which then reads just "The Show".
    const NetworkJob job{"Find speakers", "Episode 12", "The Show", "", "", ""};
    // A computer that is switched on and serving on a known port. The cases below start from this
    // and change just what they are about.
    const auto serving = [](A announcement) {
        NetworkStatusInput input;
        input.isServing = true;
        input.acceptJobs = true;
        input.port = 47871;
        input.announcement = announcement;
        return input;
    };
    struct Row {
        const char* name;
        NetworkStatusInput input;
        C state;
        const char* text;
        Tone tone;
        const char* detail;
    };
    // Several conditions hold at once here, which is what makes the order of checks visible: error
    // and stopping in this input, stopping and a job in the next, a job and invisibility in the
    // third.
    NetworkStatusInput errorWhileStopping = serving(A::visible);
    errorWhileStopping.lastError = "Set a shared secret in Settings › Network before connecting or accepting jobs.";
    errorWhileStopping.stopping = true;
    NetworkStatusInput stopping = serving(A::visible);
    stopping.stopping = true;
    stopping.job = job;
    NetworkStatusInput working = serving(A::notVisible);
    // Must not appear in the result: while a job runs, the detail line belongs to the job.
    working.announcementMessage = "Not seen";
    working.job = job;
    NetworkStatusInput hidden = serving(A::notVisible);
    hidden.announcementMessage = "The firewall may block service discovery.";
    NetworkStatusInput starting;
    starting.acceptJobs = true;
    // Serving, but without a port. The line shows "?" in its place rather than a made-up number.
    NetworkStatusInput noSession = serving(A::pending);
    noSession.port.reset();

    // The rows run in order of precedence: error, stopping, job, not visible, listening, starting,
    // off. A pending announcement still counts as listening and merely leaves out the words about
    // visibility.
    const Row rows[] = {
        {"an error wins, also while stopping", errorWhileStopping, C::error,
         "Set a shared secret in Settings › Network before connecting or accepting jobs.", Tone::red, ""},
        {"stopping wins over a job", stopping, C::stopping, "Stopping…", Tone::secondary, ""},
        {"a job wins over visibility", working, C::job, "Find speakers: Episode 12", Tone::secondary, "The Show"},
        {"not visible", hidden, C::notVisible, "Listening on port 47871, but other Velmarins cannot see this one.",
         Tone::orange, "The firewall may block service discovery."},
        {"visible", serving(A::visible), C::listening, "Listening on port 47871 · visible on the network · idle",
         Tone::secondary, ""},
        {"pending", serving(A::pending), C::listening, "Listening on port 47871 · idle", Tone::secondary, ""},
        {"no running session", noSession, C::listening, "Listening on port ? · idle", Tone::secondary, ""},
        {"switched on, not serving yet", starting, C::starting, "Starting…", Tone::secondary, ""},
        {"off", NetworkStatusInput{}, C::off, "Off", Tone::secondary, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto line = networkStatusLine(row.input);
        EXPECT_EQ(line.state, row.state);
        EXPECT_EQ(line.text, row.text);
        EXPECT_EQ(line.tone, row.tone);
        EXPECT_EQ(line.detail, row.detail);
    }

    // One percentage: the job's, not also the one its step's detail ends with.
    const struct {
        const char* percent;
        const char* detail;
        const char* line;
    } details[] = {
        {"46%", "Decoding", "for Studio · The Show · 46% · Decoding"},
        {"85%", "Finding speakers in 5:00 · 84%", "for Studio · The Show · 85% · Finding speakers in 5:00"},
        {"5%", "Decoding audio 45%", "for Studio · The Show · 5% · Decoding audio"},
        {"5%", "45%", "for Studio · The Show · 5%"},
        {"", "Decoding audio 45%", "for Studio · The Show · Decoding audio 45%"},
        {"46%", "Up 100 %", "for Studio · The Show · 46% · Up 100 %"},
    };
    for (const auto& each : details) {
        NetworkStatusInput full = serving(A::visible);
        full.job = NetworkJob{"Transcribe", "Episode 3", "The Show", "Studio", each.percent, each.detail};
        EXPECT_EQ(networkStatusLine(full).detail, each.line) << each.detail;
    }
}

TEST(SettingsRulesTest, ProviderLogRowTexts) {
    // A fixed moment, 20,000 days after the epoch, so that ages are computed from known times and
    // not from the running clock.
    const auto at = std::chrono::system_clock::time_point(std::chrono::hours(24 * 20000));
    ProviderIncident incident;
    incident.at = at;
    incident.provider = LLMProviderKind::anthropic;
    incident.model = "claude-x";
    incident.status = 529;
    incident.message = "Overloaded";
    // Both entries share one incident and differ just in episode and outcome, so the context line
    // reveals which entry the row picked.
    const ProviderLog::Entry withEpisode{Uuid(), incident, "The Show › Episode 3", "retry 1 of 3 in 5 s"};
    const ProviderLog::Entry withoutEpisode{Uuid(), incident, "", "not retried"};

    // The flag says whether there is something to reveal from before. It turns "None yet." into
    // "None since launch." and enables revealing, while copying needs an entry in the list itself.
    const auto fresh = providerLogRow({}, false, at);
    EXPECT_EQ(fresh.headline, "None yet.");
    EXPECT_FALSE(fresh.copyEnabled);
    EXPECT_FALSE(fresh.revealEnabled);

    const auto relaunched = providerLogRow({}, true, at);
    EXPECT_EQ(relaunched.headline, "None since launch.");
    EXPECT_FALSE(relaunched.copyEnabled);
    EXPECT_TRUE(relaunched.revealEnabled);

    // The newest entry is the last in the list, not the first: its episode and retry text appear
    // in the context.
    const auto newest = providerLogRow({withoutEpisode, withEpisode}, true, at + std::chrono::minutes(3));
    EXPECT_EQ(newest.headline, "3 minutes ago · Anthropic · claude-x · HTTP 529 · Overloaded");
    EXPECT_EQ(newest.context, "The Show › Episode 3 · retry 1 of 3 in 5 s");
    EXPECT_TRUE(newest.copyEnabled);

    // The same entries in reverse order. With no episode, the context is the outcome alone,
    // without a leading separator.
    EXPECT_EQ(providerLogRow({withEpisode, withoutEpisode}, true, at).context, "not retried");
}

TEST(SettingsRulesTest, ElapsedTextUnits) {
    using namespace std::chrono;
    // Units are cut off, not rounded, and change exactly at 60 seconds, 60 minutes and 24 hours:
    // 30 hours read 1 day. A negative span, as when the clock was set back, reads 0 seconds. One
    // takes the singular.
    const std::pair<system_clock::duration, const char*> rows[] = {
        {seconds(-5), "0 seconds"},  {seconds(1), "1 second"}, {seconds(59), "59 seconds"}, {seconds(60), "1 minute"},
        {minutes(59), "59 minutes"}, {hours(1), "1 hour"},     {hours(30), "1 day"},        {hours(72), "3 days"},
    };
    for (const auto& [elapsed, text] : rows) EXPECT_EQ(elapsedText(elapsed), text);
}

}  // namespace settingsRulesTest
}  // namespace
}  // namespace velmarin::app
