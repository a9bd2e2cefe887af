/*
 * Checks base64Encoded and base64Decoded against known pairs, against each other, and with
 * malformed text. Decoding yields an optional: bytes for well-formed text, nothing for the rest.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/Base64.h"

namespace velmarin {
namespace {

TEST(Base64, EncodesTheStandardVectors) {
    // RFC 4648's test vectors, each padding length.
    const struct {
        const char* bytes;
        const char* text;
    } cases[] = {{"", ""},
                 {"f", "Zg=="},
                 {"fo", "Zm8="},
                 {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="},
                 {"fooba", "Zm9vYmE="},
                 {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        EXPECT_EQ(base64Encoded(c.bytes), c.text) << c.bytes;
        EXPECT_EQ(base64Decoded(c.text), std::string(c.bytes)) << c.text;
    }
    // The length is given because the zero byte would otherwise end the string. FB FF 00 splits
    // into the six-bit values 62, 63, 60, 0, giving "+/8A" and so both symbols of the alphabet.
    const std::string high("\xFB\xFF\x00\x3E", 4);
    EXPECT_EQ(base64Encoded(high), "+/8APg==");
    EXPECT_EQ(base64Decoded("+/8APg=="), high);
}

TEST(Base64, RoundTripsEveryByteValue) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    // These lengths leave remainders 1, 2 and 0 when divided by three, so each padding form
    // occurs; 256 brings in all byte values.
    for (std::size_t length = 250; length <= 256; ++length) {
        const std::string slice = bytes.substr(0, length);
        const std::string text = base64Encoded(slice);
        // 256 bytes make 344 characters, long enough to show any wrapping into lines.
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
        EXPECT_EQ(base64Decoded(text), slice) << length;
    }
}

// Several cases keep a length divisible by four, so the length check alone cannot refuse them:
// "Zm9-", "Zg==Zm9v", "Z===" and "Zg=v".
TEST(Base64, RefusesAnythingButStrictText) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"missing padding", "Zg"},
        {"length not a multiple of four", "Zm9vY"},
        {"space inside", "Zm9v Zm9v"},
        {"line break at the end", "Zm9v\n"},
        {"character outside the alphabet", "Zm9-"},
        {"url-safe alphabet", "Zm9_"},
        {"padding in the middle", "Zg==Zm9v"},
        {"three padding characters", "Z==="},
        {"data after padding", "Zg=v"},
    };
    for (const auto& c : cases) EXPECT_FALSE(base64Decoded(c.text).has_value()) << c.name;
}

}  // namespace
}  // namespace velmarin
