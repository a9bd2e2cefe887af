/*
 * Checks how JSON members become typed values and how failures are worded. The first test drives
 * JsonFieldReader directly with a callback that throws, so each value ends as either a number or a
 * problem code. The second goes through the two families built for records and speaker files, and
 * compares the exception texts they give for the same bad members. It also pins where they differ
 * on null: absent for one, a wrong type for the other.
 */
#include "speakers/SpeakerRecordFormat.h"
#include "support/JsonFields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

using namespace velmarin;
using nlohmann::json;

namespace {

// What the reader reported, thrown so the reader's own fallback never runs.
struct Reported {
    // An owning copy, because the string_view handed to report need not outlive the unwinding.
    std::string key;
    JsonFieldProblem problem;
};

// Never returns normally, so control leaves the reader at the first problem and lands in the catch
// of readInteger.
void report(std::string_view key, JsonFieldProblem problem) { throw Reported{std::string(key), problem}; }

constexpr JsonFieldReader reader(report);

// The value read, or the problem reported.
struct Outcome {
    // Exactly one of the two members is set by readInteger.
    std::optional<std::int64_t> value;
    std::optional<JsonFieldProblem> problem;
};

Outcome readInteger(const json& value) {
    try {
        return {reader.integer(value, "n"), std::nullopt};
    } catch (const Reported& reported) {
        // The key passed to integer() must come back unchanged with the problem.
        EXPECT_EQ(reported.key, "n");
        return {std::nullopt, reported.problem};
    }
}

}  // namespace

TEST(JsonFieldReader, IntegerFieldsTakeWholeNumbersOnly) {
    constexpr auto notInteger = JsonFieldProblem::notInteger;
    constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();
    constexpr auto int64Min = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char* name;
        // Most rows parse text so that the parser picks the number type, as it would for a real
        // file. Infinity and NaN have no JSON spelling and are therefore built directly.
        json value;
        std::optional<std::int64_t> expected;
        std::optional<JsonFieldProblem> problem;
    };
    // The stored type decides the problem at the upper end. 9223372036854775808 parses as an
    // unsigned integer and is tooLarge, while the same amount written as 9.223372036854775808e18
    // parses as a double and is notInteger. Doubles with no fractional part, such as 1.0 or 1e15,
    // still count as whole numbers.
    const std::vector<Case> cases = {
        {"integer", json::parse("7"), 7, {}},
        {"negative", json::parse("-7"), -7, {}},
        {"whole number with a fraction", json::parse("1.0"), 1, {}},
        {"whole number with an exponent", json::parse("1e0"), 1, {}},
        {"large whole number with an exponent", json::parse("1e15"), 1000000000000000, {}},
        {"negative zero", json::parse("-0"), 0, {}},
        {"negative zero with a fraction", json::parse("-0.0"), 0, {}},
        {"largest", json::parse("9223372036854775807"), int64Max, {}},
        {"smallest", json::parse("-9223372036854775808"), int64Min, {}},
        {"fraction", json::parse("1.5"), {}, notInteger},
        {"small fraction", json::parse("0.000001"), {}, notInteger},
        {"negative fraction", json::parse("-2.5"), {}, notInteger},
        {"one past the largest", json::parse("9223372036854775808"), {}, JsonFieldProblem::tooLarge},
        {"largest unsigned", json::parse("18446744073709551615"), {}, JsonFieldProblem::tooLarge},
        {"2^63 written as a float", json::parse("9.223372036854775808e18"), {}, notInteger},
        {"far beyond 64 bits", json::parse("1e300"), {}, notInteger},
        {"infinite", json(std::numeric_limits<double>::infinity()), {}, notInteger},
        {"not a number", json(std::nan("")), {}, notInteger},
        {"text", json("1"), {}, notInteger},
        {"Boolean", json(true), {}, notInteger},
        {"null", json(nullptr), {}, notInteger},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = readInteger(c.value);
        EXPECT_EQ(outcome.value, c.expected);
        EXPECT_EQ(outcome.problem, c.problem);
    }
}

TEST(JsonFieldReader, EachFamilyWordsTheSameProblemItsOwnWay) {
    // Returning "no error" turns a call that fails to throw into a readable text mismatch. An
    // exception of another type escapes and fails the test.
    const auto records = [](const auto& read) -> std::string {
        try {
            read();
        } catch (const RecordDecodingError& error) {
            return error.what();
        }
        return "no error";
    };
    const auto speakers = [](const auto& read) -> std::string {
        try {
            read();
        } catch (const SpeakerRecordFormatError& error) {
            return error.what();
        }
        return "no error";
    };
    // "n" has a fraction and "big" is one past the largest signed 64-bit value, so they trigger
    // the two different integer problems.
    const json object = json::parse(R"({"n": 1.5, "big": 9223372036854775808, "none": null, "id": "x"})");

    EXPECT_EQ(records([&] { jsonfields::requiredInteger(object, "n"); }), "\"n\": expected a whole number");
    // Records use one wording for both integer problems; speaker files below tell them apart.
    EXPECT_EQ(records([&] { jsonfields::requiredInteger(object, "big"); }), "\"big\": expected a whole number");
    EXPECT_EQ(records([&] { jsonfields::requiredUuid(object, "id"); }), "\"id\": not a UUID");
    // Records count a null member as absent.
    EXPECT_EQ(records([&] { jsonfields::requiredString(object, "none"); }), "\"none\": missing");
    // The optional form returns nullopt for null instead of throwing.
    EXPECT_EQ(jsonfields::optionalInteger(object, "none"), std::nullopt);

    namespace format = SpeakerRecordFormat;
    // The lookup and the conversion are separate steps here, so the key is given twice: once to
    // find the member, once to name it in the message.
    EXPECT_EQ(speakers([&] { format::integer(format::required(object, "n"), "n"); }),
              "The file is not readable: key \"n\" is not an integer.");
    EXPECT_EQ(speakers([&] { format::integer(format::required(object, "big"), "big"); }),
              "The file is not readable: key \"big\" is too large.");
    EXPECT_EQ(speakers([&] { format::uuid(format::required(object, "id"), "id"); }),
              "The file is not readable: key \"id\" is not a UUID.");
    // Speaker files count a null member as present, and of the wrong type.
    EXPECT_EQ(speakers([&] { format::string(format::required(object, "none"), "none"); }),
              "The file is not readable: key \"none\" is not a string.");
    EXPECT_EQ(speakers([&] { format::required(object, "absent"); }),
              "The file is not readable: key \"absent\" is missing.");
}
