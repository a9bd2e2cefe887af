/*
 * Pins the exact wording and the equality rules of the two remote error types. Error values are
 * built through their factories or from a Case, then their what() text is compared character by
 * character and their values are compared with each other. A change to a message therefore has to
 * be made here as well.
 */
#include <gtest/gtest.h>

#include "remote/RemoteClientError.h"
#include "remote/RemoteTrustError.h"

namespace velmarin {
namespace {

// The status code is printed as plain digits, so 10000 gets no separator. With a reason the text
// ends in ": Busy"; without one the colon goes and a full stop closes the sentence.
TEST(RemoteClientError, TextsShowThePayloads) {
    const struct {
        const char* name;
        RemoteClientError error;
        const char* text;
    } cases[] = {
        {"unexpected with a reason", RemoteClientError::unexpected(500, "Busy"),
         "That Velmarin answered HTTP 500: Busy"},
        {"unexpected without a reason", RemoteClientError::unexpected(500, ""), "That Velmarin answered HTTP 500."},
        {"large code, no grouping", RemoteClientError::unexpected(10000, "x"), "That Velmarin answered HTTP 10000: x"},
        {"invalid result", RemoteClientError::invalidResult("The result file is too large."),
         "That Velmarin returned an invalid result. The result file is too large."},
        {"not ready shows the reason alone", RemoteClientError::notReady("Upload audio.m4a first."),
         "Upload audio.m4a first."},
        {"unauthorized", RemoteClientError::unauthorized(), "The shared secret does not match that Velmarin's."},
        {"not found", RemoteClientError::notFound(), "That Velmarin no longer has the job."},
        {"bad reply", RemoteClientError::badReply(), "That Velmarin's answer could not be read."},
    };
    // EXPECT_STREQ compares the characters; comparing two const char* directly would compare
    // addresses. The name picks out the failing row.
    for (const auto& c : cases) EXPECT_STREQ(c.error.what(), c.text) << c.name;
}

// Code and reason both count, and so does the kind of error: notReady and invalidResult differ
// although both carry "x".
TEST(RemoteClientError, EqualityComparesPayloads) {
    EXPECT_EQ(RemoteClientError::unexpected(500, "Busy"), RemoteClientError::unexpected(500, "Busy"));
    EXPECT_NE(RemoteClientError::unexpected(500, "Busy"), RemoteClientError::unexpected(500, "Gone"));
    EXPECT_NE(RemoteClientError::unexpected(500, "Busy"), RemoteClientError::unexpected(503, "Busy"));
    EXPECT_NE(RemoteClientError::notReady("x"), RemoteClientError::invalidResult("x"));
    EXPECT_EQ(RemoteClientError::notFound(), RemoteClientError::notFound());
}

// The texts belong to the cases themselves, so two errors built from the same Case are equal and
// carry the same text.
TEST(RemoteTrustError, EachCaseCarriesItsText) {
    using Case = RemoteTrustError::Case;
    const struct {
        Case errorCase;
        const char* text;
    } cases[] = {
        {Case::invalidIdentity,
         "This computer's network identity could not be loaded. Check keyring access and try again."},
        {Case::unpaired, "Pair this computer before sending credentials or jobs."},
        {Case::certificateChanged,
         "This computer's network identity has changed. Verify its pairing code on that computer and pair it again."},
        {Case::invalidPairingCode, "Copy the full pairing code from the other computer's Settings › Network."},
        {Case::protocolMismatch, "Update Velmarin on the other computer before pairing it."},
    };
    for (const auto& c : cases) {
        const RemoteTrustError error(c.errorCase);
        EXPECT_STREQ(error.what(), c.text);
        EXPECT_EQ(error, RemoteTrustError(c.errorCase));
    }
    EXPECT_NE(RemoteTrustError(Case::unpaired), RemoteTrustError(Case::certificateChanged));
}

}  // namespace
}  // namespace velmarin
