/*
 * Builds the context a language-model job runs with and keeps what the job did for the test to
 * check. The set-up reads the configuration, provider and failure when it is called, so a test can
 * change them after making the context. The context points back into the fixture, which must stay
 * in place and outlive it.
 */
#pragma once

// A podcast whose episodes have transcripts on demand, a scripted language
// model behind the set-up, and sinks that record usage and incidents.

#include <mutex>
#include <string>
#include <vector>

#include "DownloadFixture.h"
#include "kit/ScriptedProvider.h"
#include "pipeline/AnalyzeWorker.h"
#include "support/Clock.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin::testing {

struct LanguageModelFixture {
    struct Usage {
        LLMProviderKind provider;
        std::string model;
        std::int64_t inputTokens;
        std::int64_t outputTokens;
        bool operator==(const Usage&) const = default;
    };

    LanguageModelFixture() { config.model = "asked-model"; }

    // A fresh script for the next job's set-up.
    ScriptedProvider& answers(std::vector<ScriptedProvider::Step> steps) {
        // Replaces the script instead of extending it; the returned reference is good for checks
        // until the next call.
        provider = std::make_shared<ScriptedProvider>(std::move(steps));
        return *provider;
    }

    LanguageModelJobContext context() {
        LanguageModelJobContext context;
        context.setup = [this](const Uuid& podcast) {
            EXPECT_EQ(podcast, f.entry.id);
            ++setups;
            // The count goes up first, so failed set-ups are included.
            if (setupFailure) std::rethrow_exception(setupFailure);
            return AnalyzeSetup(f.entry.title, config, provider);
        };
        context.usage = [this](LLMProviderKind kind, const std::string& model, std::int64_t in, std::int64_t out) {
            // One lock guards both recorded lists, as a job may call the sinks from another
            // thread.
            std::lock_guard lock(mutex);
            usage.push_back({kind, model, in, out});
        };
        context.incidents = [this](const ProviderIncident&, const std::string&, const std::string& action) {
            std::lock_guard lock(mutex);
            actions.push_back(action);
        };
        context.sleeper = &sleeper;
        context.clock = &clock;
        return context;
    }

    PipelineJob job(const std::string& key, bool force = false) const {
        return PipelineJob(f.entry.id, key, "t", f.entry.title, force);
    }

    PodcastFolder folder() const { return f.entry.folder(); }

    void writeTranscript(const std::string& key, const std::vector<std::string>& lines) {
        Transcript transcript;
        double at = 0;
        for (const auto& line : lines) {
            // Segments last one second each without gaps: the third line runs from 2 to 3.
            transcript.segments.push_back({at, at + 1, line});
            at += 1;
        }
        TranscriptFiles::save(transcript, TranscriptFiles::path(f.ref(key), folder()));
    }

    DownloadFixture f{false};
    AnalyzerConfig config = AnalyzerConfig::standard("Night Shift");
    std::shared_ptr<ScriptedProvider> provider = std::make_shared<ScriptedProvider>(
        std::vector<ScriptedProvider::Step>{});
    std::exception_ptr setupFailure;
    int setups = 0;
    ManualClock clock;
    // Declared after the clock it points to, so it is destroyed first.
    RecordingSleeper sleeper{&clock};
    Reports reports;
    std::mutex mutex;
    std::vector<Usage> usage;
    std::vector<std::string> actions;
};

}  // namespace velmarin::testing
