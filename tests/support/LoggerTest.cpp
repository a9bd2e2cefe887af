/*
 * Checks how log messages become records and text, using a capturing sink in place of standard
 * error wherever the content matters. A Logger is either given a sink or follows the process-wide
 * default, which one test swaps and puts back. The remaining checks cover escaping in formatted
 * lines, the raw level numbers, and the extra console copy made for tagged loggers.
 */
#include <gtest/gtest.h>

#include "support/Logger.h"

namespace velmarin {
namespace {

TEST(Logger, RecordsCarrySubsystemCategoryAndLevel) {
    auto sink = std::make_shared<CapturingLogSink>();
    Logger whisper("whisper", sink);
    whisper.error("model failed to load");
    whisper.debug("detail");

    const auto records = sink->records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].subsystem, "com.tovik.Velmarin");
    EXPECT_EQ(records[0].category, "whisper");
    EXPECT_EQ(records[0].level, LogLevel::error);
    EXPECT_EQ(records[0].message, "model failed to load");
    EXPECT_EQ(records[1].level, LogLevel::debug);
}

TEST(Logger, LoggersWithoutTheirOwnSinkFollowTheDefaultSink) {
    Logger pool("remote-pool");  // made before the sink is swapped in
    auto sink = std::make_shared<CapturingLogSink>();
    setDefaultLogSink(sink);
    pool.notice("paired");
    // The default sink is shared by the whole process, so it must be reset for later tests. The
    // next notice then must not reach the capturing sink.
    setDefaultLogSink(nullptr);
    pool.notice("after restoring stderr");
    EXPECT_EQ(sink->messages("remote-pool"), (std::vector<std::string>{"paired"}));
}

TEST(Logger, StderrLinesCannotBeForgedByOutsideText) {
    const auto line = StderrLogSink::formatLine(
        {LogLevel::error, "com.tovik.Velmarin", "feeds", "title\n2026-01-01T00:00:00Z fake\x1b[31m"});
    // The first newline must be the last character, so the one inside the message cannot start a
    // second line.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_EQ(line.find('\x1b'), std::string::npos);
    EXPECT_NE(line.find("com.tovik.Velmarin[feeds] error: title\\n2026-01-01T00:00:00Z fake\\x1B[31m"),
              std::string::npos)
        << line;
}

TEST(Logger, LevelsFromRawValuesKeepTheirOrder) {
    EXPECT_EQ(logLevelFromRaw(0), LogLevel::debug);
    EXPECT_EQ(logLevelFromRaw(3), LogLevel::warning);
    EXPECT_EQ(logLevelFromRaw(5), LogLevel::fault);
    // Raw values 0 to 5 are levels; the neighbours on both sides, 6 and -1, give an empty result.
    EXPECT_FALSE(logLevelFromRaw(6));
    EXPECT_FALSE(logLevelFromRaw(-1));
    EXPECT_LT(LogLevel::notice, LogLevel::warning);
    EXPECT_LT(LogLevel::error, LogLevel::fault);
}

TEST(Logger, OnlyLoggersWithAConsoleTagCopyWarningsToStandardError) {
    const auto sink = std::make_shared<CapturingLogSink>();
    const Logger plain("library", sink);
    const Logger tagged("OfflineVBx", Logger::Options{.subsystem = "com.example", .consoleTag = "Tag", .sink = sink});
    ::testing::internal::CaptureStderr();
    plain.warning("quiet");
    tagged.notice("below");
    tagged.fault("loud");
    const std::string console = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(console.find("quiet"), std::string::npos) << console;
    EXPECT_EQ(console.find("below"), std::string::npos) << console;
    EXPECT_NE(console.find("] [FAULT] [Tag.OfflineVBx] loud\n"), std::string::npos) << console;
    EXPECT_EQ(sink->messages(LogLevel::warning), (std::vector<std::string>{"quiet"}));
    EXPECT_EQ(sink->messages(LogLevel::fault), (std::vector<std::string>{"loud"}));
    // The fault was logged last, so back() is the tagged logger's record and shows its own
    // subsystem.
    EXPECT_EQ(sink->records().back().subsystem, "com.example");
}

}  // namespace
}  // namespace velmarin
