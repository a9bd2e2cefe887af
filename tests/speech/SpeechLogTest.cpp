/*
 * Checks where lines from the speech loggers end up: on standard error, in the application's log,
 * or both. Tests replace the default log sink, write while standard error is captured, then look
 * at the two sides. The sink and the subsystem name outlive a single test, so whatever a test
 * changes is put back.
 */
#include "speech/SpeechLog.h"

#include "SpeechLogCapture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>

namespace velmarin {
namespace {

// GoogleTest allows one capture of standard error at a time, so the callback must not start
// another.
std::string consoleOutputOf(const std::function<void()>& write) {
    ::testing::internal::CaptureStderr();
    write();
    return ::testing::internal::GetCapturedStderr();
}

TEST(SpeechLog, OnlyWarningsAndAboveReachStandardErrorTaggedWithTheEngine) {
    testing::SpeechLogCapture systemLog;  // keeps the log side off the console
    const Logger logger = speechLogger("ModelRegistry");
    EXPECT_EQ(consoleOutputOf([&] {
                  logger.debug("d");
                  logger.info("i");
                  logger.notice("n");
              }),
              "");
    // The clock takes 14 characters: two brackets around the 12 of HH:mm:ss.SSS. Its value differs
    // on each run, so only the digits and separators are checked by position, and the rest of the
    // line literally.
    const std::string warning = consoleOutputOf([&] { logger.warning("x"); });
    // "[HH:mm:ss.SSS] [WARN] [Sonquill.ModelRegistry] x"
    ASSERT_EQ(warning.size(), 14 + std::string(" [WARN] [Sonquill.ModelRegistry] x\n").size()) << warning;
    const std::string clock = warning.substr(0, 14);
    for (std::size_t i : {1, 2, 4, 5, 7, 8, 10, 11, 12})
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(clock[i]))) << warning;
    // Starting from an empty string makes this a concatenation; the characters alone would add up
    // as integers.
    EXPECT_EQ(std::string() + clock[0] + clock[3] + clock[6] + clock[9] + clock[13], "[::.]") << warning;
    EXPECT_EQ(warning.substr(13), "] [WARN] [Sonquill.ModelRegistry] x\n");
    EXPECT_NE(consoleOutputOf([&] { logger.error("e"); }).find("] [ERROR] [Sonquill.ModelRegistry] e\n"),
              std::string::npos);
    EXPECT_NE(consoleOutputOf([&] { logger.fault("f"); }).find("] [FAULT] [Sonquill.ModelRegistry] f\n"),
              std::string::npos);
    // A line break in the message passes through without a second tag, and the expected tail "
    // one\ntwo\n" is 9 characters long. This is also the seventh line written, which gives the
    // record count below.
    const std::string multiline = consoleOutputOf([&] { logger.error("one\ntwo"); });
    EXPECT_EQ(multiline.substr(multiline.size() - 9), " one\ntwo\n");
    // Every level still reaches the log, warnings included.
    EXPECT_EQ(systemLog.records().size(), 7u);
}

TEST(SpeechLog, EveryLevelGoesToTheLogWithSubsystemAndCategory) {
    testing::SpeechLogCapture log;
    const Logger logger = speechLogger("com.example.speech", "OfflineVBx");
    // The captured text is dropped; the call only keeps the higher levels off the console.
    consoleOutputOf([&] {
        for (int raw = 0; raw <= 5; ++raw) logger.log(*logLevelFromRaw(raw), "m" + std::to_string(raw));
    });
    const auto records = log.records();
    ASSERT_EQ(records.size(), 6u);
    for (int raw = 0; raw <= 5; ++raw) {
        const auto& record = records[static_cast<std::size_t>(raw)];
        EXPECT_EQ(record.level, static_cast<LogLevel>(raw));
        EXPECT_EQ(record.subsystem, "com.example.speech");
        EXPECT_EQ(record.category, "OfflineVBx");
        EXPECT_EQ(record.message, "m" + std::to_string(raw));
    }
}

TEST(SpeechLog, TheEnginesSubsystemAppliesToLoggersMadeAfterwards) {
    const std::string original = speechLogSubsystem();
    EXPECT_EQ(original, "com.quillmark");
    // Made before the change and expected to keep the old subsystem: a logger holds the name it
    // was created with.
    const Logger before = speechLogger("A");
    setSpeechLogSubsystem("com.example.other");
    const Logger after = speechLogger("B");
    // Restored ahead of the expectations, so later tests see the original name whatever the checks
    // find.
    setSpeechLogSubsystem(original);
    EXPECT_EQ(before.subsystem(), "com.quillmark");
    EXPECT_EQ(after.subsystem(), "com.example.other");
    // The application's own loggers are not affected.
    EXPECT_EQ(Logger("library").subsystem(), "com.tovik.Velmarin");
}

TEST(SpeechLog, AWarningIsNotWrittenTwiceWhenTheLogItselfIsStandardError) {
    const auto previous = defaultLogSink();
    // The sink now writes to standard error as well, so a warning could appear twice: once tagged
    // by the speech logger and once in the sink's own "warning: " form. Only the tagged one may
    // remain.
    setDefaultLogSink(std::make_shared<StderrLogSink>(LogLevel::debug));
    const std::string out = consoleOutputOf([] { speechLogger("OfflineAHC").warning("w"); });
    setDefaultLogSink(previous);
    EXPECT_NE(out.find("] [WARN] [Sonquill.OfflineAHC] w\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("warning: w"), std::string::npos) << out;
}

}  // namespace
}  // namespace velmarin
