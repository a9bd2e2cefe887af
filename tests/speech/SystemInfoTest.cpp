/*
 * Checks the one-line description of the host, first from made-up facts and then from the machine
 * running the test, and that a shared reporter logs it once however many threads ask.
 */
#include "speech/models/SystemInfo.h"

#include "SpeechLogCapture.h"

#include <gtest/gtest.h>

#include <thread>

namespace velmarin {
namespace {

// `translated` is left unset here, which the summary shows as rosetta=false.
HostFacts facts() {
    HostFacts host;
    host.osName = "Linux";
    host.osVersion = "6.1.0-18-amd64 #1 SMP";
    host.architecture = "x86_64";
    host.cpuBrand = "Example CPU 9000";
    host.hardwareModel = "Example Board";
    host.activeProcessors = 10;
    host.processors = 12;
    // 16 shifted by 30 bits is 17179869184 bytes, printed as 16 GB, so the unit is 1024 cubed. The
    // value needs the 64-bit type, as the shift does not fit in an int.
    host.physicalMemory = std::int64_t{16} << 30;
    return host;
}

TEST(SystemInfo, SummaryNamesTheHostInOneLine) {
    EXPECT_EQ(SystemInfo::summary(facts()), "Linux 6.1.0-18-amd64 #1 SMP, arch=x86_64, chip=Example CPU 9000, "
                                            "cores=10/12, mem=16 GB, rosetta=false");
    // The chip is the brand, else the hardware model, else UnknownChip. Only a translated value of
    // exactly 1 counts as true. The comma after the chip keeps a longer name from matching.
    const struct {
        const char* name;
        std::optional<std::string> brand, model;
        std::optional<std::int32_t> translated;
        std::string chip;
        const char* rosetta;
    } cases[] = {
        {"no brand", std::nullopt, "Example Board", std::nullopt, "chip=Example Board,", "rosetta=false"},
        {"neither", std::nullopt, std::nullopt, 0, "chip=UnknownChip,", "rosetta=false"},
        {"translated", "X", std::nullopt, 1, "chip=X,", "rosetta=true"},
        {"other value", "X", std::nullopt, 2, "chip=X,", "rosetta=false"},
    };
    for (const auto& c : cases) {
        HostFacts host = facts();
        host.cpuBrand = c.brand;
        host.hardwareModel = c.model;
        host.translated = c.translated;
        const std::string line = SystemInfo::summary(host);
        EXPECT_NE(line.find(c.chip), std::string::npos) << c.name << ": " << line;
        EXPECT_TRUE(line.ends_with(c.rosetta)) << c.name << ": " << line;
    }
    // This machine's own line is complete too.
    const std::string here = SystemInfo::summary();
    EXPECT_NE(here.find(", cores="), std::string::npos) << here;
    EXPECT_TRUE(here.ends_with(", rosetta=false")) << here;
}

TEST(SystemInfo, ConcurrentCallersLogTheHostOnce) {
    testing::SpeechLogCapture log;
    SystemInfoReporter reporter;
    const Logger logger = speechLogger("DownloadUtils");
    std::vector<std::jthread> callers;
    for (int i = 0; i < 4; ++i) callers.emplace_back([&] { reporter.logIfNeeded(logger); });
    // Destroying the jthreads joins them, so the four calls are over before the fifth, which must
    // stay silent as well.
    callers.clear();
    reporter.logIfNeeded(logger);
    const auto lines = log.messages(LogLevel::info);
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(lines[0].rfind("Host environment: ", 0), 0u);
}

}  // namespace
}  // namespace velmarin
