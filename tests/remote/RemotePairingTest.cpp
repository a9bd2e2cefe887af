/*
 * Checks the two written forms of a RemotePairing, the one-line pairing code and the JSON record.
 * Both must lead back to an equal pairing, and both take the id in lower case but write it in
 * upper case. Bad codes end in RemoteTrustError and bad records in RecordDecodingError.
 */
#include <gtest/gtest.h>

#include <string>

#include "remote/RemotePairing.h"
#include "remote/RemoteTrustError.h"
#include "support/RecordDecodingError.h"

#include <nlohmann/json.hpp>

namespace velmarin {
namespace {

const std::string kId = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
const std::string kFingerprint = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kCode = "VELMARIN2:" + kId + ":" + kFingerprint;

TEST(RemotePairing, TheCodeHoldsPrefixUpperCaseIdAndFingerprint) {
    const RemotePairing pairing(*Uuid::parse(kId), kFingerprint);
    EXPECT_EQ(pairing.code(), kCode);
    // 10 characters of prefix with its colon, 36 of the id, 1 colon and 64 hex digits make 111.
    EXPECT_EQ(pairing.code().size(), 111u);
    EXPECT_EQ(RemotePairing::fromCode(pairing.code()), pairing);
}

TEST(RemotePairing, ReadsCodesWithSpaceAroundAndALowerCaseId) {
    const RemotePairing expected(*Uuid::parse(kId), kFingerprint);
    EXPECT_EQ(RemotePairing::fromCode("  " + kCode + "\n"), expected);
    EXPECT_EQ(RemotePairing::fromCode("\t" + kCode + " \r\n"), expected);

    const RemotePairing lower = RemotePairing::fromCode("VELMARIN2:e621e1f8-c36c-495a-93fc-0c247a3e6e5f:" +
                                                        kFingerprint);
    EXPECT_EQ(lower, expected);
    EXPECT_EQ(lower.code(), kCode);  // written back in upper case
}

TEST(RemotePairing, RefusesMalformedCodes) {
    std::string upperDigit = kCode;
    // The same digit by value, but the fingerprint is taken in lower case only, while the id may
    // come in either case.
    upperDigit[upperDigit.size() - 1] = 'F';
    std::string spaceInside = kCode;
    // Index 20 lies within the id, which covers 10 to 45. Space is trimmed around a code but not
    // accepted inside it.
    spaceInside.insert(20, " ");
    const struct {
        const char* name;
        std::string code;
    } cases[] = {
        {"empty", ""},
        {"lower-case prefix", "velmarin2:" + kId + ":" + kFingerprint},
        {"older prefix", "VELMARIN1:" + kId + ":" + kFingerprint},
        {"upper-case hex digit in the fingerprint", upperDigit},
        {"63 digits", "VELMARIN2:" + kId + ":" + kFingerprint.substr(1)},
        {"65 digits", "VELMARIN2:" + kId + ":" + kFingerprint + "0"},
        {"empty fingerprint", "VELMARIN2:" + kId + ":"},
        {"empty id", "VELMARIN2::" + kFingerprint},
        {"fourth part", kCode + ":extra"},
        {"space inside", spaceInside},
        {"id without hyphens", "VELMARIN2:E621E1F8C36C495A93FC0C247A3E6E5F:" + kFingerprint},
        {"fingerprint that is not hex", "VELMARIN2:" + kId + ":" + std::string(64, 'g')},
        {"only the fingerprint", kFingerprint},
    };
    // Each malformed code gives the same case and text, whichever part is wrong, because the
    // remedy is the same: copy the whole code again.
    for (const auto& c : cases) {
        try {
            RemotePairing::fromCode(c.code);
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const RemoteTrustError& error) {
            EXPECT_EQ(error.errorCase(), RemoteTrustError::Case::invalidPairingCode) << c.name;
            EXPECT_STREQ(error.what(), "Copy the full pairing code from the other computer's Settings › Network.");
        }
    }
}

TEST(RemotePairing, JsonKeysAndRoundTrip) {
    const RemotePairing pairing(*Uuid::parse(kId), kFingerprint);
    const nlohmann::json json = pairing.toJson();
    EXPECT_EQ(json, (nlohmann::json{{"instanceID", kId}, {"fingerprint", kFingerprint}}));
    EXPECT_EQ(RemotePairing::fromJson(json), pairing);
    EXPECT_EQ(RemotePairing::fromJson(
                  {{"instanceID", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"}, {"fingerprint", kFingerprint}}),
              pairing);

    // Each way a record can be wrong is covered: the id missing, the id not a UUID, the
    // fingerprint missing, and a value that isn't an object at all.
    EXPECT_THROW(RemotePairing::fromJson({{"fingerprint", kFingerprint}}), RecordDecodingError);
    EXPECT_THROW(RemotePairing::fromJson({{"instanceID", "nope"}, {"fingerprint", kFingerprint}}), RecordDecodingError);
    EXPECT_THROW(RemotePairing::fromJson({{"instanceID", kId}}), RecordDecodingError);
    EXPECT_THROW(RemotePairing::fromJson(nlohmann::json::array()), RecordDecodingError);
}

}  // namespace
}  // namespace velmarin
