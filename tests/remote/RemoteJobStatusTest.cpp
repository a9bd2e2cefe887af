/*
 * Pins down how a remote job's status is built from a manifest, written as JSON, read back and
 * turned into display text. Most tests start from one fixed accepted status, alter a field on the
 * object or in its JSON, and compare the result. Reading is held to be strict about required
 * fields and ranges but tolerant of unknown keys. The text helpers are checked on values set
 * directly, so they have to cope with input that reading would refuse.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "RemoteFixtures.h"
#include "remote/RemoteJSON.h"
#include "remote/RemoteJobStatus.h"
#include "support/InvalidNumericValue.h"

namespace velmarin {
namespace {

using namespace velmarin::testing;

// Manifest and time are fixed, so two separate calls compare equal; the unknown-key check below
// relies on that.
RemoteJobStatus acceptedStatus() { return RemoteJobStatus(transcribeManifest(), at("2025-03-01T10:00:00Z")); }

// Goes through the real encoder and parses its text, so tests can inspect or change single keys of
// the written form.
nlohmann::json statusJson(const RemoteJobStatus& status) { return nlohmann::json::parse(RemoteJSON::encode(status)); }

TEST(RemoteJobState, OnlyEndedStatesAreFinished) {
    EXPECT_FALSE(isFinished(RemoteJobState::accepted));
    EXPECT_FALSE(isFinished(RemoteJobState::running));
    EXPECT_TRUE(isFinished(RemoteJobState::succeeded));
    EXPECT_TRUE(isFinished(RemoteJobState::failed));
    EXPECT_TRUE(isFinished(RemoteJobState::cancelled));
}

TEST(RemoteJobStatus, AcceptedStatusTakesTheManifestsIdentityAndLeavesOutAbsentFields) {
    const auto status = acceptedStatus();
    EXPECT_EQ(status.id, transcribeManifest().id);
    EXPECT_EQ(status.state, RemoteJobState::accepted);
    EXPECT_TRUE(status.outputs.empty());

    const auto json = statusJson(status);
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    // nlohmann::json keeps object keys sorted, hence the alphabetical list. The empty outputs list
    // is still written, while unset optional fields get no key at all.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"acceptedAt", "id", "kind", "outputs", "podcastTitle", "state", "title"}));
    EXPECT_EQ(RemoteJSON::decode<RemoteJobStatus>(json.dump()), status);
}

TEST(RemoteJobStatus, EveryFieldReadsBack) {
    auto manifest = diarizeManifest();
    manifest.controllerName = "Studio";
    RemoteJobStatus status(manifest, at("2025-03-01T10:00:00Z"));
    status.state = RemoteJobState::succeeded;
    status.progress = 1.0;
    status.detail = "Speakers not found: no speech";
    // An error beside a succeeded state is accepted: the round trip does not require the fields to
    // agree with each other.
    status.error = "unused";
    status.outputs = {"diarization.json"};
    status.startedAt = at("2025-03-01T10:01:00Z");
    status.finishedAt = at("2025-03-01T10:05:00Z");
    EXPECT_EQ(RemoteJSON::decode<RemoteJobStatus>(RemoteJSON::encode(status)), status);
}

TEST(RemoteJobStatus, ProgressIsHeldToZeroToOneOnReading) {
    auto json = statusJson(acceptedStatus());
    for (const double inside : {0.0, 1.0, 0.5}) {
        json["progress"] = inside;
        EXPECT_EQ(RemoteJobStatus::fromJson(json).progress, inside);
    }
    for (const double outside : {1.0000001, -0.01}) {
        json["progress"] = outside;
        try {
            RemoteJobStatus::fromJson(json);
            // Reached only if reading returned normally. An exception of another type passes the
            // catch below and fails the test as well.
            ADD_FAILURE() << outside;
        } catch (const InvalidNumericValue& error) {
            EXPECT_STREQ(error.what(), "Invalid remote progress: expected a number from 0.0 to 1.0.");
        }
    }
    // An explicit null counts as no progress, whereas a null title or outputs makes reading fail.
    json["progress"] = nullptr;
    EXPECT_EQ(RemoteJobStatus::fromJson(json).progress, std::nullopt);
}

TEST(RemoteJobStatus, ReadingFailsOnMissingOrWrongFields) {
    const auto good = statusJson(acceptedStatus());
    const std::vector<std::pair<const char*, nlohmann::json>> changes = {
        {"outputs", nullptr}, {"state", "queued"}, {"kind", "summarize"}, {"acceptedAt", "yesterday"},
        {"id", "6F9619FF"},   {"title", nullptr},  {"outputs", "x"},      {"detail", 3},
    };
    for (const auto& [key, value] : changes) {
        // A fresh copy for each row keeps the changes apart, so a throw can only come from the one
        // field named in the message.
        auto json = good;
        json[key] = value;
        EXPECT_ANY_THROW(RemoteJobStatus::fromJson(json)) << key << " = " << value.dump();
    }
    auto withoutOutputs = good;
    withoutOutputs.erase("outputs");
    EXPECT_ANY_THROW(RemoteJobStatus::fromJson(withoutOutputs)) << "an empty list must still be written";
    auto extra = good;
    // Unknown keys are ignored, so a record carrying additional fields still reads as the same
    // status.
    extra["future"] = true;
    EXPECT_EQ(RemoteJobStatus::fromJson(extra), acceptedStatus());
}

TEST(RemoteJobStatus, PercentTextRoundsHalvesAwayFromZero) {
    // 0.125 is 12.5 percent and must give 13; rounding halves to even would give 12. The 0.375 row
    // gives 38 under either rule, so it cannot tell them apart. Out-of-range and NaN values yield
    // no text instead of being clamped.
    const std::vector<std::pair<std::optional<double>, std::optional<std::string>>> rows = {
        {0.0, "0%"},
        {0.125, "13%"},
        {0.375, "38%"},
        {1.0, "100%"},
        {1.5, std::nullopt},
        {-0.1, std::nullopt},
        {std::nan(""), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    auto status = acceptedStatus();
    for (const auto& [progress, text] : rows) {
        status.progress = progress;
        EXPECT_EQ(status.percentText(), text) << (progress ? std::to_string(*progress) : "none");
    }
}

TEST(RemoteJobStatus, WorkingForAndActivityTexts) {
    auto status = acceptedStatus();
    // Spaces and tabs are trimmed from both ends, but a newline is kept, as the last row shows. A
    // name that is empty after trimming falls back to the same text as a missing one.
    const std::vector<std::pair<std::optional<std::string>, std::string>> names = {
        {"  Studio  ", "Working for Studio"},           {"\tStudio ", "Working for Studio"},
        {std::nullopt, "Working for another Velmarin"}, {"", "Working for another Velmarin"},
        {"   ", "Working for another Velmarin"},        {"Studio\n", "Working for Studio\n"},
    };
    for (const auto& [name, text] : names) {
        status.controllerName = name;
        EXPECT_EQ(status.workingFor(), text);
    }
    status.kind = RemoteJobKind::diarize;
    EXPECT_EQ(status.activity(), "Finding speakers Episode 12");
    status.title = "";
    // The separating space stays even when the title is empty.
    EXPECT_EQ(status.activity(), "Finding speakers ");
}

}  // namespace
}  // namespace velmarin
