/*
 * Makes three texts that contain a decimal number while a locale with a decimal comma is in force,
 * and expects a point in each.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "kit/DecimalCommaLocale.h"
#include "rules/ModelOperationRules.h"
#include "rules/PlayerRules.h"
#include "rules/SettingsRules.h"

namespace velmarin::app {
namespace {

// The app runs under the user's LC_NUMERIC; trace lines and the threshold keep
// their point there.
TEST(PointDecimalTexts, KeepTheirPointUnderADecimalCommaLocale) {
    testkit::DecimalCommaLocale comma;
    // Without such a locale on the machine the texts would have a point anyway, so the test is
    // skipped instead of passing without proof.
    if (comma.name().empty()) GTEST_SKIP() << testkit::DecimalCommaLocale::skipReason;
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        // A function rather than a finished string, so each text is made inside the loop.
        std::function<std::string()> text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"player square", [] { return PlayerRules::squareTrace(SpeakerCard::podcast(), 12.5); },
         "square: the podcast's art at 12.50"},
        {"threshold", [] { return SettingsRules::thresholdText(0.35); }, "0.35"},
        {"quitting", [] { return OperationRules::stillBusyLine(1500ms); },
         "quit: whisper still busy after 1.5 seconds"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(std::string(entry.name) + " under " + comma.name());
        EXPECT_EQ(entry.text(), entry.expected);
    }
}

}  // namespace
}  // namespace velmarin::app
