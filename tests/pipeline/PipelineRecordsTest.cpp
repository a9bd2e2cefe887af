/*
 * Checks the small value types that the pipelines pass around: the texts and remote counterpart of
 * each pipeline kind, the identity of a job, the test for cancellation, and the list of jobs sent
 * to other machines. The first tests work on plain values. The last one drives two pipelines
 * through scripted dispatchers on one shared manual clock, then merges what they have sent out
 * into a single list.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <unordered_set>

#include "PipelineHarness.h"
#include "pipeline/PipelineJob.h"
#include "pipeline/PipelineKind.h"
#include "pipeline/PipelineRecords.h"
#include "support/CancellationError.h"

namespace velmarin {
namespace {

using testing::PipelineHarness;

TEST(PipelineKind, TextsAndRemoteKindsPerCase) {
    struct Row {
        PipelineKind kind;
        const char* raw;
        const char* verb;
        const char* noun;
        std::optional<RemoteJobKind> remote;
    };
    const Row rows[] = {
        {PipelineKind::download, "download", "Downloading", "Downloads", std::nullopt},
        {PipelineKind::transcribe, "transcribe", "Transcribing", "Transcriptions", RemoteJobKind::transcribe},
        {PipelineKind::diarize, "diarize", "Diarizing", "Diarizations", RemoteJobKind::diarize},
        {PipelineKind::analyze, "analyze", "Analyzing", "Analyses", RemoteJobKind::analyze},
        {PipelineKind::summarize, "summarize", "Summarizing", "Summaries", std::nullopt},
    };
    // The sizes are compared first, and fatally, because the loop indexes allCases by row number.
    // A kind added without a row here stops the test at this line.
    ASSERT_EQ(std::size(rows), PipelineKinds::allCases.size());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(PipelineKinds::allCases[i], row.kind) << "declared order";
        EXPECT_EQ(PipelineKinds::rawValue(row.kind), row.raw);
        EXPECT_EQ(PipelineKinds::verb(row.kind), row.verb);
        EXPECT_EQ(PipelineKinds::noun(row.kind), row.noun);
        EXPECT_EQ(PipelineKinds::remoteKind(row.kind), row.remote);
        EXPECT_EQ(PipelineKinds::fromRaw(row.raw), row.kind);
    }
}

TEST(PipelineKind, OnlyTheExactRawTextBuildsAKind) {
    // Near misses: a capital first letter, all capitals, the lower-case noun, a trailing space.
    // Parsing neither folds case nor trims, so such texts give nullopt and not the closest kind.
    for (const char* text : {"Transcribe", "TRANSCRIBE", "transcriptions", "transcribe ", ""}) {
        EXPECT_EQ(PipelineKinds::fromRaw(text), std::nullopt) << text;
    }
}

TEST(PipelineJob, IdKeepsASlashInTheKeyAndCountedCopiesStayDistinctValues) {
    const auto podcast = *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    const PipelineJob job(podcast, "https://example.com/a/b.mp3", "Title", "Show");
    // The UUID was parsed from lower case but is written in upper case, and the key follows
    // unescaped. Since a UUID holds no slash, the first slash is the one that ends it; later ones
    // belong to the key.
    EXPECT_EQ(job.id(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F/https://example.com/a/b.mp3");
    EXPECT_EQ(PipelineJob::id(podcast, "https://example.com/a/b.mp3"), job.id());
    EXPECT_EQ(job.remoteAttempts, 0);
    EXPECT_TRUE(job.avoidRemotes.empty());

    PipelineJob counted = job;
    counted.remoteAttempts = 1;
    EXPECT_EQ(counted.id(), job.id());
    EXPECT_NE(counted, job);
    // Both jobs share one id, yet the set keeps two entries because equality also looks at
    // remoteAttempts (0 against 1). Code that needs one entry per episode has to key on id(), not
    // on the job value.
    const std::unordered_set<PipelineJob> set{job, counted};
    EXPECT_EQ(set.size(), 2u);
}

TEST(PipelineRecords, CancellationIsToldApartFromFailuresThatSpeakOfIt) {
    EXPECT_TRUE(isCancellation(std::make_exception_ptr(CancellationError())));
    // The message alone must not turn an ordinary failure into a cancellation.
    EXPECT_FALSE(isCancellation(std::make_exception_ptr(std::runtime_error("The request was cancelled"))));
}

TEST(SentOutJob, IdsOfOneEpisodeDifferOnlyInTheirKind) {
    const auto podcast = Uuid::random();
    const PipelineJob job(podcast, "ep", "Title", "Show");
    const OutstandingJob away{job, "mac", "Mac", {}, std::nullopt, std::nullopt};
    EXPECT_EQ((SentOutJob{PipelineKind::transcribe, away}.id()), "transcribe/" + job.id());
    EXPECT_EQ((SentOutJob{PipelineKind::analyze, away}.id()), "analyze/" + job.id());
}

TEST(SentOutJob, CollectSortsBySendTimeAndKeepsPipelineOrderForTies) {
    auto clock = std::make_shared<ManualClock>();
    // Both harnesses get the same clock, so their send times can be compared, and jobs sent
    // without moving it tie exactly.
    PipelineHarness transcriptions(PipelineKind::transcribe, true, clock);
    PipelineHarness analyses(PipelineKind::analyze, true, clock);
    EXPECT_TRUE(SentOutJob::collect({transcriptions.pipeline.get(), analyses.pipeline.get()}).empty());

    auto transcribeDispatcher = std::make_shared<testing::ScriptedDispatcher>();
    auto analyzeDispatcher = std::make_shared<testing::ScriptedDispatcher>();
    transcriptions.pipeline->setDispatcher(transcribeDispatcher);
    analyses.pipeline->setDispatcher(analyzeDispatcher);

    // Sent at the same instant: analyses first, then transcriptions.
    analyses.pipeline->enqueue(analyses.job("a"));
    // The job has to go out before the dispatcher can accept it, and the queue runs again
    // afterwards so the pipeline can process the acceptance.
    analyses.queue->runAll();
    analyzeDispatcher->accept("mac-1");
    analyses.queue->runAll();
    transcriptions.pipeline->enqueue(transcriptions.job("t"));
    transcriptions.queue->runAll();
    transcribeDispatcher->accept("mac-2");
    transcriptions.queue->runAll();
    // Sent earlier than both, though listed last.
    clock->advance(std::chrono::seconds(-10));
    analyses.pipeline->enqueue(analyses.job("early"));
    analyses.queue->runAll();
    analyzeDispatcher->accept("mac-3");
    analyses.queue->runAll();

    // The pipelines are passed in the opposite order to the sending. With T as the first instant,
    // the input is t at T, a at T and early at T-10, and the result is early, t, a. Sorting
    // without keeping ties stable could swap the last two.
    const auto list = SentOutJob::collect({transcriptions.pipeline.get(), analyses.pipeline.get()});
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].away.job.key, "early");
    EXPECT_EQ(list[1].kind, PipelineKind::transcribe) << "ties keep the order the pipelines were passed";
    EXPECT_EQ(list[2].kind, PipelineKind::analyze);
    EXPECT_EQ(list[1].away.remoteID, "mac-2");
    EXPECT_EQ(list[1].away.remoteName, "mac-2 name");
}

}  // namespace
}  // namespace velmarin
