/*
 * Compares the streaming PrettyJsonWriter with prettyJson, which serves as the reference for both
 * output and error messages. The write helper walks a JSON value and makes the matching writer
 * calls, and written wraps that in a fresh writer and returns the finished text. Further checks
 * feed in numbers that are already formatted and make calls in an order the writer must refuse.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <stdexcept>

#include "support/JsonFile.h"
#include "support/PrettyJsonWriter.h"

#include <nlohmann/json.hpp>

namespace velmarin {
namespace {

using nlohmann::json;

// Drives the writer through a JSON value as a caller walks its own data.
void write(PrettyJsonWriter& out, const json& value) {
    switch (value.type()) {
    case json::value_t::object:
        out.beginObject();
        // The json type keeps its object keys sorted, which meets the writer's demand that keys
        // strictly increase.
        for (const auto& [key, child] : value.items()) {
            out.key(key);
            write(out, child);
        }
        out.endObject();
        break;
    case json::value_t::array:
        out.beginArray();
        for (const auto& child : value) write(out, child);
        out.endArray();
        break;
    case json::value_t::string: out.value(value.get<std::string>()); break;
    case json::value_t::boolean: out.value(value.get<bool>()); break;
    case json::value_t::number_integer:
    // Unsigned values also pass through a signed 64-bit integer, so test data must stay below
    // 2^63; the largest here is 2^62.
    case json::value_t::number_unsigned: out.value(value.get<std::int64_t>()); break;
    case json::value_t::number_float: out.value(value.get<double>()); break;
    // Null ends up here too, so it cannot be used in the test values.
    default: FAIL() << "no writer for " << value.type_name();
    }
}

std::string written(const json& value) {
    PrettyJsonWriter out;
    write(out, value);
    return out.finish();
}

TEST(PrettyJsonWriter, WritesWhatPrettyJsonWrites) {
    const struct {
        const char* name;
        json value;
    } cases[] = {
        {"empty object", json::object()},
        {"empty array", json::array()},
        {"empty containers inside",
         json{{"a", json::array()}, {"b", json::object()}, {"c", json::array({json::array()})}}},
        {"nesting three deep", json{{"list", json::array({json{{"x", json::array({1, 2})}, {"y", "z"}}, 3})}}},
        {"top-level scalars", json::array({true, false, -7, std::int64_t{1} << 62, 0.5, "s"})},
        {"strings to escape", json::array({"quote \" backslash \\ slash /", "line\nbreak\ttab\r\b\f",
                                           std::string("nul \0 unit \x1f del \x7f", 17), "é ü 中 😀"})},
        {"keys to escape", json{{"a\"b", 1}, {"é", 2}, {"tab\tkey", 3}}},
        {"numbers in each form",
         json::array({0.0, -0.0, 1.0, -1.5, 1e-5, 1.5e-4, 0.001, 123456789012345.0, 1e15, 1e16, 1e17,
                      1.7976931348623157e308, 4.9e-324, 2.2250738585072014e-308, 0.1f, 1.01f, -3.4e-5f, 1e-45f})},
    };
    for (const auto& c : cases) EXPECT_EQ(written(c.value), prettyJson(c.value)) << c.name;

    // Doubles of every exponent, and floats widened as embeddings are.
    std::mt19937_64 random(11);
    json numbers = json::array();
    // A pass adds two numbers, or only the float when the random bits are not finite, so the array
    // may end with 20001 entries.
    while (numbers.size() < 20000) {
        const std::uint64_t bits = random();
        double number = 0;
        // Copying raw bits into a double reaches very small and very large exponents, which a
        // uniform distribution would hardly ever produce. NaN and infinity are left out below
        // because prettyJson refuses them.
        std::memcpy(&number, &bits, sizeof number);
        if (std::isfinite(number)) numbers.push_back(number);
        numbers.push_back(static_cast<double>(std::uniform_real_distribution<float>(-1.01f, 1.01f)(random)));
    }
    EXPECT_EQ(written(numbers), prettyJson(numbers));

    // The same numbers as kept text, given in two runs into one array.
    std::string texts;
    std::vector<std::uint32_t> ends;
    for (const auto& number : numbers) {
        texts += PrettyJsonWriter::numberText(number.get<double>());
        // Each entry is the offset just past its number in the joined text: "1.0" followed by
        // "2.5" gives 3 and 6.
        ends.push_back(static_cast<std::uint32_t>(texts.size()));
    }
    const json nested{{"list", json::array({json::object(), numbers})}};
    PrettyJsonWriter out;
    out.beginObject();
    out.key("list");
    out.beginArray();
    out.beginObject();
    out.endObject();
    out.beginArray();
    const std::size_t half = ends.size() / 2;
    // Two calls fill one array, so the writer must put the separator between the runs as well.
    out.formattedNumbers(texts, std::span(ends).first(half));
    const auto rest = std::span(ends).subspan(half);
    std::vector<std::uint32_t> shifted;
    // Offsets count from the start of the text passed with them. With ends 3, 6, 9, 12 the second
    // run starts at 6, so 9 and 12 become 3 and 6.
    for (const auto end : rest) shifted.push_back(end - ends[half - 1]);
    out.formattedNumbers(std::string_view(texts).substr(ends[half - 1]), shifted);
    out.endArray();
    out.endArray();
    out.endObject();
    EXPECT_EQ(out.finish(), prettyJson(nested));
}

TEST(PrettyJsonWriter, RefusesWhatPrettyJsonRefusesWithTheSameMessage) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        json value;
    } cases[] = {
        {"NaN at top level", json(nan)},
        {"infinity in an object", json{{"a", json{{"b", inf}}}}},
        {"after others in an array inside an object", json{{"list", json::array({1.0, json::array({2.0, -inf})})}}},
        {"invalid UTF-8", json{{"title", std::string("bad \xC3\x28 text")}}},
        {"cut short UTF-8", json::array({std::string("end \xE2\x82")})},
    };
    // The reference runs first to obtain the expected message. In the two UTF-8 cases, 0xC3 is
    // followed by a byte that cannot continue it, and 0xE2 0x82 lacks its third byte.
    for (const auto& c : cases) {
        std::string expected;
        try {
            prettyJson(c.value);
        } catch (const JsonWriteError& error) {
            expected = error.what();
        }
        // Makes sure that the reference really threw; an empty text would leave nothing to compare
        // with.
        ASSERT_FALSE(expected.empty()) << c.name;
        try {
            written(c.value);
            ADD_FAILURE() << c.name << ": nothing thrown";
        } catch (const JsonWriteError& error) {
            EXPECT_EQ(error.what(), expected) << c.name;
        }
    }
}

TEST(PrettyJsonWriter, KeysOutOfOrderAndUnbalancedCallsAreCallerFaults) {
    const struct {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; each gets its
        // writer from the loop.
        void (*calls)(PrettyJsonWriter&);
    } cases[] = {
        {"key after a larger one",
         [](PrettyJsonWriter& out) { out.beginObject(), out.key("b"), out.value(1.0), out.key("a"); }},
        {"same key twice",
         [](PrettyJsonWriter& out) { out.beginObject(), out.key("a"), out.value(1.0), out.key("a"); }},
        {"value without a key", [](PrettyJsonWriter& out) { out.beginObject(), out.value(true); }},
        {"key in an array", [](PrettyJsonWriter& out) { out.beginArray(), out.key("a"); }},
        {"key without its value", [](PrettyJsonWriter& out) { out.beginObject(), out.key("a"), out.endObject(); }},
        {"close with nothing open", [](PrettyJsonWriter& out) { out.endArray(); }},
        {"kept numbers in an object",
         [](PrettyJsonWriter& out) {
             // One number that ends at offset 1, so the kept text itself is valid and only its
             // place directly inside an object is wrong.
             const std::uint32_t ends[] = {1};
             out.beginObject(), out.formattedNumbers("1", ends);
         }},
        {"finish with a container open", [](PrettyJsonWriter& out) { out.beginArray(), out.finish(); }},
    };
    for (const auto& c : cases) {
        // A new writer for each case, so that the containers left open by one do not affect the
        // next.
        PrettyJsonWriter out;
        EXPECT_THROW(c.calls(out), std::logic_error) << c.name;
    }
}

}  // namespace
}  // namespace velmarin
