/*
 * Checks the records a worker sends about itself: its status, capabilities and hardware, and the
 * small answers to a job. Values are built in memory, encoded to JSON and decoded again, and
 * broken JSON must throw instead of yielding a half-filled record. Two decisions are tested as
 * well: whether a worker can take a manifest, with the text of the first reason against it, and
 * how hardware is turned into a summary line and a score. Fixtures supply the manifests, which the
 * tests then alter one setting at a time or two at once to show which check comes first.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "RemoteFixtures.h"
#include "remote/HardwareInfo.h"
#include "remote/RemoteJSON.h"
#include "remote/RemoteStatus.h"
#include "support/InvalidNumericValue.h"

namespace velmarin {
namespace {

using namespace velmarin::testing;

HardwareInfo m2Max() { return {"Mac14,6", "Apple M2 Max", 12, 38, 32 * gib}; }

RemoteHello hello() { return {*Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), "Studio", "1.13.2", 2}; }

// Accepts the three job kinds, but has just one whisper model and two providers. The refusal tests
// rely on those gaps: ggml-large.bin, Ollama and manual are absent here.
RemoteCapabilities everything() {
    return {{RemoteJobKind::transcribe, RemoteJobKind::diarize, RemoteJobKind::analyze},
            {"ggml-base.bin"},
            true,
            {LLMProviderKind::anthropic, LLMProviderKind::openAI}};
}

TEST(RemoteStatus, BusyExactlyWhileTheJobIsUnderWay) {
    RemoteJobStatus job(transcribeManifest(), at("2025-03-01T10:00:00Z"));
    const std::pair<RemoteJobState, bool> rows[] = {
        {RemoteJobState::accepted, true}, {RemoteJobState::running, true},    {RemoteJobState::succeeded, false},
        {RemoteJobState::failed, false},  {RemoteJobState::cancelled, false},
    };
    for (const auto& [state, busy] : rows) {
        job.state = state;
        // The status is built anew after the state changes, because busy is worked out from the
        // job handed to the constructor. Accepted already counts as busy, before the job runs.
        const RemoteStatus status(hello(), everything(), m2Max(), job);
        EXPECT_EQ(status.isBusy, busy) << rawValue(state);
        EXPECT_EQ(RemoteJSON::decode<RemoteStatus>(RemoteJSON::encode(status)), status);
    }
    const RemoteStatus idle(hello(), everything(), m2Max(), std::nullopt);
    EXPECT_FALSE(idle.isBusy);
    EXPECT_EQ(idle.name, "Studio");
    EXPECT_EQ(idle.protocolVersion, 2);
    const auto json = nlohmann::json::parse(RemoteJSON::encode(idle));
    // Without a job the key is left out, not written as null. Reading accepts both forms, as the
    // null case in the next test shows.
    EXPECT_FALSE(json.contains("job"));
    EXPECT_EQ(json["capabilities"]["accepts"], nlohmann::json({"transcribe", "diarize", "analyze"}));
    EXPECT_EQ(json["capabilities"]["providers"], nlohmann::json({"anthropic", "openAI"}));
    EXPECT_EQ(RemoteStatus::fromJson(json), idle);
}

TEST(RemoteStatus, ANestedRecordThatCannotBeReadFailsTheWhole) {
    const auto good = nlohmann::json::parse(
        RemoteJSON::encode(RemoteStatus(hello(), everything(), m2Max(), std::nullopt)));
    // Each broken record starts as a copy of the good one, so a single defect must be what makes
    // decoding fail.
    auto badHardware = good;
    badHardware["hardware"]["cpuCores"] = 0;
    try {
        RemoteStatus::fromJson(badHardware);
        ADD_FAILURE();
    } catch (const InvalidNumericValue& error) {
        EXPECT_STREQ(error.what(), "Invalid remote hardware: expected 1\u20134096 CPU cores, 0\u20134096 GPU cores and "
                                   "0\u20131 PiB of memory.");
    }
    auto badKind = good;
    // One unknown kind spoils the list; it is not dropped in favour of the known "transcribe"
    // beside it.
    badKind["capabilities"]["accepts"] = {"transcribe", "summarize"};
    EXPECT_ANY_THROW(RemoteStatus::fromJson(badKind));
    auto badProvider = good;
    // Provider names are matched with their case: the encoded form is "openAI".
    badProvider["capabilities"]["providers"] = {"OpenAI"};
    EXPECT_ANY_THROW(RemoteStatus::fromJson(badProvider));
    auto badJob = good;
    // The double braces make an object with the key id, not an array. A job that is present but
    // unreadable is an error and is not treated as no job.
    badJob["job"] = {{"id", "x"}};
    EXPECT_ANY_THROW(RemoteStatus::fromJson(badJob));
    auto nullJob = good;
    nullJob["job"] = nullptr;
    EXPECT_EQ(RemoteStatus::fromJson(nullJob).job, std::nullopt);
}

TEST(RemoteCapabilities, RefusalsInOrder) {
    // Diarizing is not accepted and the speaker models are missing too. The expected text names
    // the first, so acceptance is checked before what is installed.
    auto noDiarize = everything();
    noDiarize.accepts = {RemoteJobKind::transcribe, RemoteJobKind::analyze};
    noDiarize.speakerModels = false;
    auto noSpeakerModels = everything();
    noSpeakerModels.speakerModels = false;

    // Two things are wrong on a worker without speaker models: the whisper model is absent and
    // speakers are wanted. The model must be reported first. The next manifest keeps only the
    // second problem.
    auto missingModelWithSpeakers = transcribeManifest();
    missingModelWithSpeakers.transcribe->modelFileName = "ggml-large.bin";
    missingModelWithSpeakers.transcribe->diarizeAfter = true;
    auto wantsSpeakers = transcribeManifest();
    wantsSpeakers.transcribe->diarizeAfter = true;
    auto ollama = analyzeManifest();
    ollama.analyze->config.provider = LLMProviderKind::ollama;
    auto manual = analyzeManifest();
    manual.analyze->config.provider = LLMProviderKind::manual;

    struct Row {
        const char* name;
        RemoteCapabilities capabilities;
        RemoteJobManifest manifest;
        // Empty means the worker can take the job; otherwise this is the exact text of the first
        // check that fails.
        std::optional<std::string> refusal;
    };
    const Row rows[] = {
        {"diarize not accepted", noDiarize, diarizeManifest(), "This Velmarin does not accept find speakers jobs."},
        {"transcribe not accepted",
         {{RemoteJobKind::analyze}, {}, false, {}},
         transcribeManifest(),
         "This Velmarin does not accept transcribe jobs."},
        {"analyze not accepted", {{}, {}, true, {}}, analyzeManifest(), "This Velmarin does not accept analyze jobs."},
        {"transcribe fits", everything(), transcribeManifest(), std::nullopt},
        {"no transcribe settings", everything(), manifestOf(RemoteJobKind::transcribe, {"audio.mp3"}),
         "No transcription settings."},
        {"model before speakers", noSpeakerModels, missingModelWithSpeakers,
         "The whisper model ggml-large.bin is not installed here."},
        {"speakers after transcribing", noSpeakerModels, wantsSpeakers, "The speaker models are not installed here."},
        {"transcribe without speakers", noSpeakerModels, transcribeManifest(), std::nullopt},
        {"diarize without models", noSpeakerModels, diarizeManifest(), "The speaker models are not installed here."},
        {"diarize fits", everything(), diarizeManifest(), std::nullopt},
        {"analyze fits", everything(), analyzeManifest(), std::nullopt},
        {"no analyze settings", everything(), manifestOf(RemoteJobKind::analyze, {"transcript.json"}),
         "No analysis settings."},
        {"no ollama", everything(), ollama, "No Ollama (local) access here."},
        {"no copy and paste", everything(), manual, "No Copy & Paste access here."},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.capabilities.refusal(row.manifest), row.refusal) << row.name;
    }
}

TEST(HardwareInfo, SummaryAndPowerScore) {
    struct Row {
        const char* name;
        HardwareInfo hardware;
        std::string summary;
        std::int64_t score;
    };
    const auto gib246 = static_cast<std::int64_t>(24.6 * static_cast<double>(gib));
    // The score is CPU cores plus twice the GPU cores plus whole GiB: 12 + 2 * 38 + 32 = 120 for
    // the M2 Max. The summary rounds memory while the score cuts it off, so 24.6 GiB and 24.5 GiB
    // both read 25 GB but add only 24, and one core makes 25. A GPU count of 0 is left out of the
    // summary, and a missing chip name is replaced by the model.
    const Row rows[] = {
        {"M2 Max", m2Max(), "Apple M2 Max \u00B7 12 CPU \u00B7 38 GPU \u00B7 32 GB", 120},
        {"no GPU count", {"Mac14,6", "Apple M2", 8, 0, 16 * gib}, "Apple M2 \u00B7 8 CPU \u00B7 16 GB", 24},
        {"no chip", {"Macmini9,1", "", 8, 8, 8 * gib}, "Macmini9,1 \u00B7 8 CPU \u00B7 8 GPU \u00B7 8 GB", 32},
        {"24.6 GiB", {"Mac", "Chip", 1, 0, gib246}, "Chip \u00B7 1 CPU \u00B7 25 GB", 25},
        {"24.5 GiB", {"Mac", "Chip", 1, 0, gib * 49 / 2}, "Chip \u00B7 1 CPU \u00B7 25 GB", 25},
        {"upper bounds",
         {"Mac", "Chip", 4096, 4096, std::int64_t{1} << 50},
         "Chip \u00B7 4096 CPU \u00B7 4096 GPU \u00B7 1048576 GB",
         4096 + 8192 + 1048576},
        {"no memory", {"Mac", "Chip", 1, 0, 0}, "Chip \u00B7 1 CPU \u00B7 0 GB", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(row.hardware.isPlausible());
        EXPECT_EQ(row.hardware.summary(), row.summary);
        EXPECT_EQ(row.hardware.powerScore(), row.score);
        EXPECT_EQ(RemoteJSON::decode<HardwareInfo>(RemoteJSON::encode(row.hardware)), row.hardware);
    }
}

TEST(HardwareInfo, ImplausibleRecordsAreUnknownAndUnreadable) {
    // Each row breaks one bound by the smallest step, such as 4097 cores or one byte above 1 PiB.
    // Such a record can still be held in memory, where it gives a fixed text and a score of 0, but
    // it cannot be read back from JSON.
    const HardwareInfo rows[] = {
        {"Mac", "Chip", 0, 0, gib},  {"Mac", "Chip", 4097, 0, gib},
        {"Mac", "Chip", 8, -1, gib}, {"Mac", "Chip", 8, 4097, gib},
        {"Mac", "Chip", 8, 0, -1},   {"Mac", "Chip", 8, 0, (std::int64_t{1} << 50) + 1},
    };
    for (const auto& hardware : rows) {
        SCOPED_TRACE(hardware.toJson().dump());
        EXPECT_EQ(hardware.summary(), "Hardware information unavailable");
        EXPECT_EQ(hardware.powerScore(), 0);
        EXPECT_THROW(RemoteJSON::decode<HardwareInfo>(RemoteJSON::encode(hardware)), InvalidNumericValue);
    }
}

TEST(HardwareInfo, KernelTextsAndThisComputer) {
    EXPECT_EQ(HardwareInfo::kernelText("  \n"), "");
    // The explicit length of 16 keeps the NUL and the text behind it in the string; the result
    // must end at the NUL. In the next line the byte \xFF is not valid UTF-8 and becomes U+FFFD,
    // and the outer whitespace goes.
    EXPECT_EQ(HardwareInfo::kernelText(std::string("Apple M2\0garbage", 16)), "Apple M2");
    EXPECT_EQ(HardwareInfo::kernelText(" Intel\xFF Core \n"), "Intel\uFFFD Core");
    EXPECT_EQ(HardwareInfo::sysctlString("/nonexistent/kernel/value"), std::nullopt);
    EXPECT_EQ(HardwareInfo::gpuCoreCount(), std::nullopt);

    const auto here = HardwareInfo::current();
    EXPECT_GE(here.cpuCores, 1);
    EXPECT_GT(here.memoryBytes, 0);
    // The GPU count is unknown here, as the empty optional above shows, and the record stores that
    // as 0, which still passes as plausible.
    EXPECT_EQ(here.gpuCores, 0);
}

TEST(RemoteAnswers, SmallRecordsUseTheirKeys) {
    const auto id = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(RemoteJSON::encode(RemoteBusy{id}), R"({"busyWith":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})");
    EXPECT_EQ(RemoteJSON::encode(RemoteAccepted{id}), R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})");
    EXPECT_EQ(RemoteJSON::encode(RemoteRefusal{"No."}), R"({"reason":"No."})");
    // Reading is more lenient than writing: lower-case ids are accepted and the unknown key x is
    // ignored, while encoding gives the id in upper case. A wrong type, such as null for an id or
    // a number for a reason, still throws.
    EXPECT_EQ(RemoteJSON::decode<RemoteBusy>(R"({"busyWith":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","x":1})"),
              RemoteBusy{id});
    EXPECT_EQ(RemoteJSON::decode<RemoteRefusal>(R"({"reason":"No."})"), RemoteRefusal{"No."});
    EXPECT_ANY_THROW(RemoteJSON::decode<RemoteAccepted>(R"({"id":null})"));
    EXPECT_ANY_THROW(RemoteJSON::decode<RemoteRefusal>(R"({"reason":4})"));
}

}  // namespace
}  // namespace velmarin
