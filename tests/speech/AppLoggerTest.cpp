/*
 * Checks where a logger's messages go, how raw numbers map to levels, and which subsystem a logger
 * takes on. Writing calls run inside consoleOutputOf, which returns the text sent to standard
 * error, while a SpeechLogCapture or a CapturingLogSink collects the system-log side of the same
 * calls. The default sink and the default subsystem are shared by the whole process, so the tests
 * that change them put the earlier value back before asserting.
 */
#include "speech/AppLogger.h"

#include "SpeechLogCapture.h"
#include "support/Logger.h"

#include <gtest/gtest.h>

#include <cctype>

namespace velmarin {
namespace {

using Level = AppLogger::Level;

// GoogleTest allows one stderr capture at a time, so calls to this helper must not nest.
std::string consoleOutputOf(const std::function<void()>& write) {
    ::testing::internal::CaptureStderr();
    write();
    return ::testing::internal::GetCapturedStderr();
}

TEST(AppLogger, OnlyWarningsAndAboveReachStandardError) {
    testing::SpeechLogCapture systemLog;  // keeps the system-log side off the console
    const AppLogger logger("ModelRegistry");
    EXPECT_EQ(consoleOutputOf([&] {
                  logger.debug("d");
                  logger.info("i");
                  logger.notice("n");
              }),
              "");
    const std::string warning = consoleOutputOf([&] { logger.warning("x"); });
    // "[HH:mm:ss.SSS] [WARN] [Sonquill.ModelRegistry] x"
    ASSERT_EQ(warning.size(), 14 + std::string(" [WARN] [Sonquill.ModelRegistry] x\n").size()) << warning;
    const std::string clock = warning.substr(0, 14);
    for (std::size_t i : {1, 2, 4, 5, 7, 8, 10, 11, 12})
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(clock[i]))) << warning;
    // The empty string in front makes each + append a character; without it the chars would be
    // added as integers.
    EXPECT_EQ(std::string() + clock[0] + clock[3] + clock[6] + clock[9] + clock[13], "[::.]") << warning;
    EXPECT_EQ(warning.substr(13), "] [WARN] [Sonquill.ModelRegistry] x\n");
    EXPECT_NE(consoleOutputOf([&] { logger.error("e"); }).find("] [ERROR] [Sonquill.ModelRegistry] e\n"),
              std::string::npos);
    EXPECT_NE(consoleOutputOf([&] { logger.fault("f"); }).find("] [FAULT] [Sonquill.ModelRegistry] f\n"),
              std::string::npos);
    const std::string multiline = consoleOutputOf([&] { logger.error("one\ntwo"); });
    // The nine characters are a space, "one", a newline, "two" and a newline, so the second line
    // gets no prefix of its own.
    EXPECT_EQ(multiline.substr(multiline.size() - 9), " one\ntwo\n");
}

TEST(AppLogger, EveryLevelGoesToTheSystemLogWithSubsystemAndCategory) {
    testing::SpeechLogCapture log;
    const AppLogger logger("com.example.speech", "OfflineVBx");
    consoleOutputOf([&] {
        // The message number equals the raw level, so record i below must hold level i.
        for (int raw = 0; raw <= 5; ++raw) logger.log(*AppLogger::levelFromRaw(raw), "m" + std::to_string(raw));
    });
    const auto records = log.records();
    ASSERT_EQ(records.size(), 6u);
    for (int raw = 0; raw <= 5; ++raw) {
        EXPECT_EQ(records[static_cast<std::size_t>(raw)].level, static_cast<Level>(raw));
        EXPECT_EQ(records[static_cast<std::size_t>(raw)].subsystem, "com.example.speech");
        EXPECT_EQ(records[static_cast<std::size_t>(raw)].category, "OfflineVBx");
    }
}

TEST(AppLogger, GoesToTheApplicationsLogSinkByDefault) {
    const auto sink = std::make_shared<CapturingLogSink>();
    const auto previous = defaultLogSink();
    setDefaultLogSink(sink);
    consoleOutputOf([] {
        const AppLogger logger("OfflineAHC");
        logger.notice("n");
        logger.warning("w");
    });
    // Restored before the assertions, because a failing ASSERT_EQ returns at once and would leave
    // the test's sink installed.
    setDefaultLogSink(previous);
    const auto records = sink->records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, LogLevel::notice);
    // This sink receives a warning as LogLevel::error, whereas SpeechLogCapture above sees each
    // level unchanged.
    EXPECT_EQ(records[1].level, LogLevel::error);
    EXPECT_EQ(records[1].subsystem, "com.quillmark");
    EXPECT_EQ(records[1].category, "OfflineAHC");
    EXPECT_EQ(records[1].message, "w");
}

TEST(AppLogger, LevelsFromRawValues) {
    EXPECT_EQ(AppLogger::levelFromRaw(0), Level::debug);
    EXPECT_EQ(AppLogger::levelFromRaw(5), Level::fault);
    EXPECT_FALSE(AppLogger::levelFromRaw(6));
    EXPECT_FALSE(AppLogger::levelFromRaw(-1));
}

TEST(AppLogger, DefaultSubsystemAppliesToLoggersMadeAfterwards) {
    const std::string original = AppLogger::defaultSubsystem();
    EXPECT_EQ(original, "com.quillmark");
    const AppLogger before("A");
    AppLogger::setDefaultSubsystem("com.example.other");
    const AppLogger after("B");
    // Both loggers exist by now, so the checks below also show that putting the default back does
    // not alter a logger already built.
    AppLogger::setDefaultSubsystem(original);
    EXPECT_EQ(before.subsystem(), "com.quillmark");
    EXPECT_EQ(after.subsystem(), "com.example.other");
}

}  // namespace
}  // namespace velmarin
