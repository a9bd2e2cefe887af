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
    setDefaultLogSink(nullptr);
    pool.notice("after restoring stderr");
    EXPECT_EQ(sink->messages("remote-pool"), (std::vector<std::string>{"paired"}));
}

TEST(Logger, StderrLinesCannotBeForgedByOutsideText) {
    const auto line = StderrLogSink::formatLine(
        {LogLevel::error, "com.tovik.Velmarin", "feeds", "title\n2026-01-01T00:00:00Z fake\x1b[31m"});
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_EQ(line.find('\x1b'), std::string::npos);
    EXPECT_NE(line.find("com.tovik.Velmarin[feeds] error: title\\n2026-01-01T00:00:00Z fake\\x1B[31m"),
              std::string::npos)
        << line;
}

}  // namespace
}  // namespace velmarin
