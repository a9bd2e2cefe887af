/*
 * Exercises the settings store both in memory, when built without a path, and on a JSON file,
 * where writes must survive into a second instance. Several tests subscribe a callback that
 * records the keys it is told about, then compare that record with the calls made. The file tests
 * work in a temporary folder and read the JSON back with readJsonFile, so they check what is on
 * disk apart from what the store says it holds. The last test changes the process environment and
 * has to put it back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"
#include "support/UserDefaults.h"

#include <nlohmann/json.hpp>

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(UserDefaults, TypedReadsFallBackWhenMissingOrOfAnotherType) {
    UserDefaults defaults;
    defaults.set("flag", true);
    defaults.set("count", 7);
    // Stored as a floating-point number, yet intValue gives 3 because nothing is lost; 0.65 has no
    // exact integer, so the caller's fallback of -1 comes back instead.
    defaults.set("wholeDouble", 3.0);
    defaults.set("fraction", 0.65);
    defaults.set("name", "base.en");
    defaults.set("list", json::array({"a", "b"}));
    // One element of another type spoils the whole list: stringList returns the fallback rather
    // than just "a".
    defaults.set("mixedList", json::array({"a", 1}));

    EXPECT_TRUE(defaults.boolValue("flag"));
    EXPECT_TRUE(defaults.boolValue("missing", true));
    EXPECT_FALSE(defaults.boolValue("name", false));

    EXPECT_EQ(defaults.intValue("count"), 7);
    EXPECT_EQ(defaults.intValue("wholeDouble"), 3);
    EXPECT_EQ(defaults.intValue("fraction", -1), -1);
    EXPECT_EQ(defaults.intValue("name", 42), 42);
    EXPECT_EQ(defaults.intValue("missing", 9), 9);

    EXPECT_DOUBLE_EQ(defaults.doubleValue("fraction"), 0.65);
    EXPECT_DOUBLE_EQ(defaults.doubleValue("count"), 7.0);
    EXPECT_DOUBLE_EQ(defaults.doubleValue("name", 0.5), 0.5);

    EXPECT_EQ(defaults.stringValue("name"), "base.en");
    EXPECT_EQ(defaults.stringValue("count", "x"), "x");

    EXPECT_EQ(defaults.stringList("list"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(defaults.stringList("mixedList", {"default"}), (std::vector<std::string>{"default"}));

    EXPECT_EQ(defaults.value("count"), json(7));
    EXPECT_FALSE(defaults.value("missing").has_value());
}

TEST(UserDefaults, ObserversHearRealChangesOnly) {
    UserDefaults defaults;
    std::vector<std::string> heard;
    auto subscription = defaults.subscribe([&](const std::string& key) { heard.push_back(key); });

    defaults.set("whisperLanguage", "en");
    defaults.set("whisperLanguage", "en");  // equal value: nobody is told
    defaults.set("whisperLanguage", "de");
    defaults.remove("whisperLanguage");
    defaults.remove("whisperLanguage");  // already gone
    // Resetting the subscription ends it, so the later "fr" must not be heard.
    subscription.reset();
    defaults.set("whisperLanguage", "fr");

    // Three entries come from five calls made while subscribed: missing to "en", "en" to "de", and
    // the removal.
    EXPECT_EQ(heard, (std::vector<std::string>{"whisperLanguage", "whisperLanguage", "whisperLanguage"}));
}

TEST(UserDefaults, ObserverMayReadAndWriteDuringItsCallback) {
    UserDefaults defaults;
    std::vector<std::string> seen;
    const auto subscription = defaults.subscribe([&](const std::string& key) {
        seen.push_back(key + "=" + defaults.stringValue(key));
        // The store is called again from inside its own notification, so it can't be holding a
        // non-recursive lock at that point. The test on the key ends the chain: the callback for
        // "b" writes nothing more.
        if (key == "a") defaults.set("b", "from callback");
    });
    defaults.set("a", "1");
    EXPECT_EQ(seen, (std::vector<std::string>{"a=1", "b=from callback"}));
}

TEST(UserDefaults, FileKeepsSettingsAcrossInstances) {
    TemporaryFolder temp("velmarin-test-");
    const auto file = temp.path() / "Velmarin" / "defaults.json";
    {
        // Neither the file nor its "Velmarin" folder exists yet. That counts as a fresh start
        // rather than a load problem, and the folder has to be made when saving.
        UserDefaults defaults(file);
        EXPECT_FALSE(defaults.loadProblem().has_value());
        defaults.set("remoteEnabled", true);
        // The dot is part of the key. The expected JSON below has it as one top-level name, not as
        // a nested object.
        defaults.set("gettingStartedDismissed.E621E1F8-C36C-495A-93FC-0C247A3E6E5F", true);
        defaults.set("temporary", 1);
        defaults.remove("temporary");
    }
    EXPECT_EQ(readJsonFile(file),
              (json{{"remoteEnabled", true}, {"gettingStartedDismissed.E621E1F8-C36C-495A-93FC-0C247A3E6E5F", true}}));
    UserDefaults reopened(file);
    EXPECT_TRUE(reopened.boolValue("remoteEnabled"));
    EXPECT_FALSE(reopened.contains("temporary"));
}

TEST(UserDefaults, UnstorableValueIsRefusedAndChangesNothing) {
    TemporaryFolder temp("velmarin-test-");
    const auto file = temp.path() / "defaults.json";
    UserDefaults defaults(file);
    defaults.set("speakerMatchThreshold", 0.7);
    int notified = 0;
    // Subscribed after the valid write, so the count covers just the two refused ones.
    const auto subscription = defaults.subscribe([&](const std::string&) { ++notified; });

    // JSON has no NaN or infinity, and nlohmann's dump would write them as null, so the store must
    // refuse them before memory, file or observers see a change. The second call hides the bad
    // number inside an array, which means nested values are checked too.
    EXPECT_THROW(defaults.set("speakerMatchThreshold", std::numeric_limits<double>::quiet_NaN()), JsonWriteError);
    EXPECT_THROW(defaults.set("list", json::array({1.0, std::numeric_limits<double>::infinity()})), JsonWriteError);

    EXPECT_EQ(notified, 0);
    EXPECT_DOUBLE_EQ(defaults.doubleValue("speakerMatchThreshold"), 0.7);
    EXPECT_EQ(readJsonFile(file), (json{{"speakerMatchThreshold", 0.7}}));
}

TEST(UserDefaults, DamagedFileIsKeptAsideNotOverwritten) {
    TemporaryFolder temp("velmarin-test-");
    // Each row fails for its own reason: 1e400 is past the largest double, about 1.8e308, and the
    // byte E9 opens a three-byte UTF-8 sequence but is followed by a quote.
    const struct {
        const char* name;
        const char* contents;
    } cases[] = {
        {"truncated JSON", "{\"remoteEnabled\": tru"},
        {"not an object", "[1, 2, 3]"},
        {"number too large to hold", "{\"speakerMatchThreshold\": 1e400}"},
        {"invalid UTF-8", "{\"name\": \"caf\xe9\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case keeps the copies set aside by earlier cases out of the directory
        // scan below.
        const auto folder = temp.path() / c.name;
        const auto file = folder / "defaults.json";
        writeFileAtomically(file, c.contents);

        UserDefaults defaults(file);
        EXPECT_TRUE(defaults.loadProblem().has_value());
        defaults.set("setupWizardSeen", true);

        EXPECT_EQ(readJsonFile(file), (json{{"setupWizardSeen", true}}));
        std::vector<std::string> kept;
        // The copy's name is left open; what counts is that exactly one other file exists and
        // holds the damaged bytes unchanged.
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().filename() != "defaults.json") kept.push_back(readFile(entry.path()));
        }
        EXPECT_EQ(kept, (std::vector<std::string>{c.contents}));
    }
}

TEST(UserDefaults, UnreadableFileIsNeverReplaced) {
    TemporaryFolder temp("velmarin-test-");
    // A folder in the file's place can't be read as a file.
    const auto file = temp.path() / "defaults.json";
    // Makes defaults.json itself a folder, with a child whose survival shows that nothing was
    // replaced.
    fs::create_directories(file / "keep");

    UserDefaults defaults(file);
    ASSERT_TRUE(defaults.loadProblem().has_value());
    defaults.set("whisperModelFileName", "ggml-base.en.bin");
    // The setting still works from memory for as long as this instance lives.
    EXPECT_EQ(defaults.stringValue("whisperModelFileName"), "ggml-base.en.bin");
    EXPECT_TRUE(fs::is_directory(file / "keep"));
}

TEST(UserDefaults, StandardFileFollowsXdgConfigHome) {
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    // Copied at once, because a later setenv may invalidate the pointer getenv returned. After
    // that the pointer serves just to tell unset from set.
    const std::string saved = savedConfig ? savedConfig : "";
    const char* home = std::getenv("HOME");
    // Checked before the first setenv: a failed ASSERT returns from the test and would skip the
    // restore at the end. The checks in between are EXPECTs for the same reason.
    ASSERT_NE(home, nullptr);

    setenv("XDG_CONFIG_HOME", "/tmp/config-root", 1);
    EXPECT_EQ(UserDefaults::standardFile(), fs::path("/tmp/config-root/Velmarin/defaults.json"));
    setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    EXPECT_EQ(UserDefaults::standardFile(), fs::path(home) / ".config/Velmarin/defaults.json");
    setenv("XDG_CONFIG_HOME", "", 1);
    EXPECT_EQ(UserDefaults::standardFile(), fs::path(home) / ".config/Velmarin/defaults.json");

    // Unset and empty are different states, so a variable that was missing is removed again rather
    // than set to "".
    if (savedConfig) {
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}

}  // namespace
}  // namespace velmarin
