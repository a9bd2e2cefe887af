#include <gtest/gtest.h>

#include <string>

#include "support/JsonFile.h"
#include "support/Sha256.h"
#include "support/TemporaryFolder.h"

namespace velmarin {
namespace {

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256Hex("The quick brown fox jumps over the lazy dog"),
              "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592");
    EXPECT_EQ(sha256Hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_NE(sha256Hex(std::string_view("a\0b", 3)), sha256Hex("a"));
    const auto raw = sha256("abc");
    EXPECT_EQ(raw[0], 0xba);
    EXPECT_EQ(raw[31], 0xad);
}

TEST(Sha256, FileDigestMatchesTheBytesAcrossChunks) {
    TemporaryFolder temp("velmarin-test-");
    std::string contents;
    for (int i = 0; i < 200000; ++i) contents.push_back(static_cast<char>(i * 31 % 251));
    writeFileAtomically(temp.path() / "audio.bin", contents);
    EXPECT_EQ(sha256FileHex(temp.path() / "audio.bin"), sha256Hex(contents));
    EXPECT_THROW(sha256FileHex(temp.path() / "missing.bin"), std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace velmarin
