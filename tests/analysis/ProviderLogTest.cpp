/*
 * Checks the text an incident entry is written as, and the log that keeps recent entries in memory
 * while appending each one to a file. The entry tests pin the time zone and compare the whole
 * text. The log tests share a temporary folder and a main queue that is run by hand: append()
 * takes effect at once, while record() only posts, so its entry shows up after runAll(). File
 * contents are compared with text() of equal entries, each followed by a blank line.
 */
#include "analysis/ProviderLog.h"

#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace velmarin {
namespace {

using namespace std::chrono;

// Local time one hour east of UTC, restored afterwards.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        // The value is copied before setenv, which may invalidate the pointer getenv returned.
        if (const char* old = std::getenv("TZ")) previous_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        // Unset and empty are different states for TZ, so a variable that was absent is removed
        // again.
        if (previous_) {
            ::setenv("TZ", previous_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::optional<std::string> previous_;
};

// In UTC, so the printed hour depends on the zone a test sets: 20:09:24 under CET-1, 19:09:24
// under UTC0.
const system_clock::time_point kAt = sys_days{2026y / December / 16} + 19h + 9min + 24s;

ProviderIncident bareIncident() {
    ProviderIncident incident;
    incident.at = kAt;
    incident.provider = LLMProviderKind::ollama;
    return incident;
}

// Each call draws a new id. Entries built twice from the same values still give equal text,
// because the id is not printed.
ProviderLog::Entry entry(ProviderIncident incident, std::string episode, std::string action) {
    return {Uuid::random(), std::move(incident), std::move(episode), std::move(action)};
}

std::string fileText(const std::filesystem::path& file) { return readFile(file); }

TEST(ProviderLogEntry, FullEntryText) {
    // POSIX zone strings count hours west of Greenwich, so the minus sign means one hour east.
    ScopedTimeZone zone("CET-1");
    ProviderIncident incident = bareIncident();
    incident.provider = LLMProviderKind::anthropic;
    incident.model = "claude-opus-5";
    incident.status = 529;
    incident.message = "Overloaded";
    incident.headers = {{"retry-after", "30"}, {"X-Request-Id", "req_9"}, {"request-id", "req_1"}};
    // The line break in the body must come out as a space, which keeps the body on one line of the
    // entry.
    incident.body = "{\"error\":\n{\"message\":\"Overloaded\"}}";
    EXPECT_EQ(entry(incident, "Show › Pilot", "retry 1 of 3 in 30 s (retry-after)").text(),
              "2026-12-16 20:09:24 +0100  Anthropic · claude-opus-5 · HTTP 529  Show › Pilot  → "
              "retry 1 of 3 in 30 s (retry-after)\n"
              "  message: Overloaded\n"
              "  X-Request-Id: req_9\n"  // upper case sorts first
              "  request-id: req_1\n"
              "  retry-after: 30\n"
              "  body: {\"error\": {\"message\":\"Overloaded\"}}");
}

TEST(ProviderLogEntry, BareIncidentGivesTwoLinesWithoutADoubleGap) {
    ScopedTimeZone zone("UTC0");
    // Without an episode its gap goes too, leaving two spaces before the arrow. The message line
    // stays even when the message is empty.
    EXPECT_EQ(entry(bareIncident(), "", "not retried").text(),
              "2026-12-16 19:09:24 +0000  Ollama (local) · no HTTP status  → not retried\n"
              "  message: ");
    EXPECT_EQ(entry(bareIncident(), "", "").text(),
              "2026-12-16 19:09:24 +0000  Ollama (local) · no HTTP status  → \n  message: ");
}

TEST(ProviderLogEntry, LongBodyIsOneLineOfTwoThousandCharacters) {
    ProviderIncident incident = bareIncident();
    std::string body;
    while (body.size() < 5000) body += "é line\n";  // 7 characters, 8 bytes a round
    // 625 rounds make 5,000 bytes but 4,375 characters. A cut at 2,000 bytes would stop after 250
    // rounds, or 1,750 characters, and fail the comparison.
    incident.body = body;
    const std::string logged = entry(incident, "", "x").text();
    // Adding 1 skips the line break that the search matched, so the line starts at its indent.
    const auto bodyLine = logged.substr(logged.find("\n  body: ") + 1);
    std::string expected;
    for (int i = 0; i < 285; ++i) expected += "é line ";
    expected += "é lin";  // 2000 = 285 × 7 + 5 characters
    EXPECT_EQ(bodyLine, "  body: " + expected);
}

class ProviderLogTest : public ::testing::Test {
protected:
    TemporaryFolder folder_{"velmarin-provider-log-test-"};
    std::shared_ptr<ManualMainQueue> queue_ = std::make_shared<ManualMainQueue>();
    // Built from folder_, so it has to be declared after it. The logs folder does not exist yet;
    // the first append creates it.
    std::filesystem::path file_ = folder_.path() / "logs" / "providers.log";
};

TEST_F(ProviderLogTest, KeepsTheNewestFiftyAndWritesEveryEntry) {
    ProviderLog log(file_, queue_);
    EXPECT_FALSE(log.fileExists());
    int changes = 0;
    const auto subscription = log.subscribe([&] { ++changes; });
    for (int i = 1; i <= 51; ++i) log.append(entry(bareIncident(), "", "attempt " + std::to_string(i)));
    ASSERT_EQ(log.recent().size(), 50u);
    EXPECT_EQ(log.recent().front().action, "attempt 2");
    EXPECT_EQ(log.recent().back().action, "attempt 51");
    // One notice per append, including the 51st, which also pushes the oldest entry out of memory.
    EXPECT_EQ(changes, 51);
    EXPECT_TRUE(log.fileExists());

    const std::string text = fileText(file_);
    std::string expected;
    for (int i = 1; i <= 51; ++i) {
        expected += entry(bareIncident(), "", "attempt " + std::to_string(i)).text() + "\n\n";
    }
    EXPECT_EQ(text, expected);
}

TEST_F(ProviderLogTest, RecordHopsToTheMainQueue) {
    ProviderLog log(file_, queue_);
    std::thread worker([&] { log.record(bareIncident(), "Show › Pilot", "not retried"); });
    // Joined before the check, so an empty list means the entry is waiting in the queue and not
    // that the thread is still busy.
    worker.join();
    EXPECT_TRUE(log.recent().empty());
    EXPECT_EQ(queue_->runAll(), 1u);
    ASSERT_EQ(log.recent().size(), 1u);
    EXPECT_EQ(log.recent()[0].episode, "Show › Pilot");
    EXPECT_EQ(log.recent()[0].at(), kAt);

    log.record(bareIncident(), "", "a");
    log.record(bareIncident(), "", "b");
    queue_->runAll();
    EXPECT_EQ(log.recent()[1].action, "a");
    EXPECT_EQ(log.recent()[2].action, "b");
    EXPECT_NE(log.recent()[1].id, log.recent()[2].id);
}

TEST_F(ProviderLogTest, AnEntryPostedForAClosedLogIsDropped) {
    {
        ProviderLog log(file_, queue_);
        log.record(bareIncident(), "", "late");
    }
    // The posted task outlives the log and still runs, which the count of 1 shows. It must notice
    // that the log is gone and write nothing.
    EXPECT_EQ(queue_->runAll(), 1u);
    EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(ProviderLogTest, RotatesOnlyAboveTheLimit) {
    std::filesystem::create_directories(file_.parent_path());
    auto older = file_;
    older += ".1";
    const auto newEntry = entry(bareIncident(), "", "new");
    const std::string newText = newEntry.text() + "\n\n";

    writeFileAtomically(file_, std::string(ProviderLog::rotateAt, 'a'));
    ProviderLog log(file_, queue_);
    // The size is judged before writing: a file exactly at the limit is appended to, and may end
    // up above it.
    log.append(newEntry);
    EXPECT_EQ(std::filesystem::file_size(file_), ProviderLog::rotateAt + newText.size());
    EXPECT_FALSE(std::filesystem::exists(older));

    writeFileAtomically(older, "an older rotation");
    writeFileAtomically(file_, std::string(ProviderLog::rotateAt + 1, 'b'));
    // One byte over the limit moves the file to the ".1" name, replacing the earlier rotation, and
    // the new entry starts a fresh file.
    log.append(newEntry);
    EXPECT_EQ(fileText(file_), newText);
    EXPECT_EQ(std::filesystem::file_size(older), ProviderLog::rotateAt + 1);
}

TEST_F(ProviderLogTest, UnwritableFolderStillKeepsTheEntryInMemory) {
    // A regular file holds the folder's name, so the folder can't be created. append() must not
    // throw over that.
    writeFileAtomically(folder_.path() / "logs", "a file where the folder should be");
    ProviderLog log(file_, queue_);
    log.append(entry(bareIncident(), "", "x"));
    EXPECT_EQ(log.recent().size(), 1u);
    EXPECT_FALSE(log.fileExists());
}

TEST_F(ProviderLogTest, ClearLeavesTheFileAlone) {
    ProviderLog log(file_, queue_);
    log.append(entry(bareIncident(), "", "x"));
    const auto size = std::filesystem::file_size(file_);
    log.clear();
    EXPECT_TRUE(log.recent().empty());
    EXPECT_EQ(std::filesystem::file_size(file_), size);
}

}  // namespace
}  // namespace velmarin
