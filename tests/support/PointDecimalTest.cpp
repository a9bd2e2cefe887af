/*
 * Checks that numbers are written as text with a decimal point, whatever the locale. The first
 * test compares the two basic formatters with fixed strings, and the second runs them and several
 * texts shown to users under a locale that writes a decimal comma.
 */
#include "support/PointDecimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "analysis/AnalysisEstimate.h"
#include "analysis/LLMRetry.h"
#include "analysis/UsageTally.h"
#include "kit/DecimalCommaLocale.h"
#include "support/ByteCountFormatter.h"

namespace velmarin {
namespace {

TEST(PointDecimal, WritesWhatPrintfWritesInTheCLocale) {
    struct Case {
        double value;
        int digits;
        std::string fixed;
        std::string significant;
    };
    // The same digits value means decimals for fixed and significant digits for significant:
    // 1234.5678 with 3 gives 1234.568 and 1.23e+03. Zero significant digits count as one, as in
    // printf, so 12.345 gives 1e+01.
    const std::vector<Case> cases = {
        {0.25, 2, "0.25", "0.25"},  {2.0, 1, "2.0", "2"},
        {12.345, 0, "12", "1e+01"}, {0.005, 2, "0.01", "0.005"},  // 0.005 is a little above the half in binary
        {1.005, 2, "1.00", "1"},                                  // and 1.005 a little below
        {-1.5, 1, "-1.5", "-2"},    {1234.5678, 3, "1234.568", "1.23e+03"},
        {-0.0, 2, "-0.00", "-0"},   {INFINITY, 2, "inf", "inf"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(std::to_string(entry.value) + " with " + std::to_string(entry.digits));
        EXPECT_EQ(fixedDecimal(entry.value, entry.digits), entry.fixed);
        EXPECT_EQ(significantDecimal(entry.value, entry.digits), entry.significant);
    }
}

// The app runs under the user's LC_NUMERIC; these texts keep their point there.
TEST(PointDecimal, TextsKeepTheirPointUnderADecimalCommaLocale) {
    testkit::DecimalCommaLocale comma;
    // An empty name means there is no such locale to test under, so the test is skipped.
    if (comma.name().empty()) GTEST_SKIP() << testkit::DecimalCommaLocale::skipReason;
    AnalysisEstimate estimate;
    estimate.chars = 8'000;
    estimate.inputTokens = 2'000;
    estimate.cost = 0.25;
    struct Case {
        const char* name;
        std::function<std::string()> text;
        std::string expected;
    };
    // The two byte formatters use different units: 12,300,000 / 10^6 is 12.3 MB, while
    // 1,610,612,736 / 1024^3 is 1.5 GB of memory.
    const std::vector<Case> cases = {
        {"fixed", [] { return fixedDecimal(0.25, 2); }, "0.25"},
        {"significant", [] { return significantDecimal(1.5, 2); }, "1.5"},
        {"megabytes", [] { return formatByteCount(12'300'000); }, "12.3 MB"},
        {"gigabytes lose trailing zeros", [] { return formatByteCount(1'200'000'000); }, "1.2 GB"},
        {"memory", [] { return formatMemoryByteCount(1'610'612'736); }, "1.5 GB"},
        {"tokens", [] { return LLMRetry::tokens(2'000); }, "2.0k"},
        {"dollars", [] { return UsageTally::dollars(0.25); }, "$0.25"},
        {"estimate", [&] { return estimate.line("m", LLMProviderKind::anthropic); },
         "\u2248 8 KB of text \u00B7 ~2.0k input tokens \u00B7 about $0.25 with m"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(std::string(entry.name) + " under " + comma.name());
        EXPECT_EQ(entry.text(), entry.expected);
    }
}

}  // namespace
}  // namespace velmarin
