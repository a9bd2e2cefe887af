/*
 * Pins down the messages that users see for feed, HTTP status and library errors, and the data the
 * error objects carry beside the text. FeedError messages for a status follow the same pattern as
 * HTTPStatusText: who refused, a short phrase, the code and, for some codes, a hint. Changing a
 * wording therefore means changing it here as well.
 */
#include "feeds/FeedError.h"
#include "store/LibraryError.h"
#include "support/HTTPStatusText.h"

#include <gtest/gtest.h>

namespace velmarin {
namespace {

TEST(FeedErrorTest, UserTexts) {
    struct Case {
        const char* name;
        FeedError error;
        const char* text;
    };
    // Codes 402 and 408 have a phrase but no hint, so their text ends right after the code. An
    // empty parser detail still leaves its parentheses in the message.
    const Case cases[] = {
        {"not found", FeedError::httpStatus(404),
         "The feed's server refused: not found (HTTP 404). The feed may have moved; check the podcast's website "
         "for the current address."},
        {"forbidden", FeedError::httpStatus(403),
         "The feed's server refused: access refused (HTTP 403). If this is a private feed, its link may have "
         "expired or been revoked; get a fresh one from the provider."},
        {"payment required has no hint", FeedError::httpStatus(402),
         "The feed's server refused: payment required (HTTP 402)."},
        {"too many requests", FeedError::httpStatus(429),
         "The feed's server refused: too many requests (HTTP 429). Wait a while before trying again."},
        {"timed out", FeedError::httpStatus(408), "The feed's server refused: timed out (HTTP 408)."},
        {"empty detail", FeedError::invalidXML(""), "The feed is not well-formed XML ()."},
        {"not a feed", FeedError::notAFeed(), "That URL did not return an RSS feed."},
        {"no link", FeedError::noFeedLinkFound(), "That page does not link to an RSS feed."},
        {"empty", FeedError::emptyResponse(), "The server returned nothing."},
    };
    // what() returns a C string, so the characters have to be compared; EXPECT_EQ would compare
    // pointers.
    for (const auto& c : cases) EXPECT_STREQ(c.error.what(), c.text) << c.name;
}

TEST(FeedErrorTest, EqualityComparesCaseAndPayload) {
    // Two errors are equal only if both the case and its payload agree: 404 and 410 differ
    // although they are the same case.
    EXPECT_EQ(FeedError::httpStatus(404), FeedError::httpStatus(404));
    EXPECT_NE(FeedError::httpStatus(404), FeedError::httpStatus(410));
    EXPECT_NE(FeedError::invalidXML("a"), FeedError::invalidXML("b"));
    EXPECT_NE(FeedError::notAFeed(), FeedError::emptyResponse());
}

TEST(HTTPStatusTextTest, AudioWordingAndUnlistedCodes) {
    // The last argument selects the hint: false gives advice about an audio file, true advice
    // about a feed. The phrase depends on the code alone.
    EXPECT_EQ(HTTPStatusText::sentence(503, "The audio host refused", false),
              "The audio host refused: server problem (HTTP 503). Try again later.");
    EXPECT_EQ(HTTPStatusText::sentence(410, "The audio host refused", false),
              "The audio host refused: not found (HTTP 410). The file is gone from the server.");
    EXPECT_EQ(HTTPStatusText::sentence(401, "The audio host refused", false),
              "The audio host refused: access refused (HTTP 401). If the podcast is a private feed, refresh it: "
              "the audio links may have expired.");
    // Codes outside the table get the standard name and no hint.
    EXPECT_EQ(HTTPStatusText::phrase(418), "i'm a teapot");
    EXPECT_EQ(HTTPStatusText::hint(418, true), "");
    EXPECT_EQ(HTTPStatusText::sentence(418, "The feed's server refused", true),
              "The feed's server refused: i'm a teapot (HTTP 418).");
    // 599 and 499 have no standard name, so the phrase falls back to the class of the code: server
    // side for the 500s, client side for the 400s.
    EXPECT_EQ(HTTPStatusText::phrase(599), "server problem");
    EXPECT_EQ(HTTPStatusText::phrase(499), "client error");
}

TEST(LibraryErrorTest, UserTexts) {
    EXPECT_STREQ(LibraryError::unknownPodcast().what(), "That podcast is not in the library.");
    EXPECT_STREQ(LibraryError::noFeed().what(), "This podcast has no feed yet. Add one in its Feed tab.");
    // The path is kept as a value of its own, so a caller can use it without cutting it out of the
    // message.
    const auto exists = LibraryError::folderAlreadyExists("/data/Velmarin/news");
    EXPECT_STREQ(exists.what(), "A folder already exists at /data/Velmarin/news.");
    EXPECT_EQ(exists.kind(), LibraryError::Kind::folderAlreadyExists);
    EXPECT_EQ(exists.path(), "/data/Velmarin/news");
}

}  // namespace
}  // namespace velmarin
