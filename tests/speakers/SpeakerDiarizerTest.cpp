/*
 * Drives SpeakerDiarizer with scripted engines, so loading, results, failures and timing are in
 * the test's hands and no models are needed. An EngineScript supplies the factory, and each engine
 * made by it reports back to the script, which counts builds, loads and runs. The tests follow a
 * call from the checks on audio and options, through the choice or reuse of an engine, to the
 * record made from its raw turns and voices. They also cover the gate that admits one run at a
 * time and has to open again after every failure. A script must outlive its diarizer, so it is
 * declared first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <thread>

#include "speakers/SpeakerDiarizer.h"
#include "speech/engine/DiarizationResult.h"
#include "speech/engine/OfflineDiarizerConfig.h"
#include "support/CancellationError.h"
#include "support/InvalidNumericValue.h"

namespace velmarin {
namespace {

// Engines whose every step the test scripts and counts.
struct EngineScript {
    // Atomic because runs may come from several threads. running is the number of runs inside
    // process at this moment, mostAtOnce the highest value it has reached.
    std::atomic<int> built{0}, loads{0}, runs{0}, running{0}, mostAtOnce{0};
    // Both callbacks are looked up at each call, so a test can replace them between calls and the
    // engine already built follows the new script. They have no lock, so they are not replaced
    // while a run is active.
    std::function<void(const std::filesystem::path&)> onLoad;
    std::function<DiarizationResult(std::span<const float>, const DiarizationEngine::Progress&, std::stop_token)> onRun;
    // One entry for each factory call, in order, so index 0 belongs to the first engine built.
    std::vector<OfflineDiarizerConfig> configurations;
    std::mutex mutex;

    SpeakerDiarizer::EngineFactory factory() {
        // Captures the script by pointer; the script must stay alive and in place for as long as
        // the factory can be called.
        return [this](const OfflineDiarizerConfig& config) {
            // Counted before the models load, so an engine whose load fails counts as built too.
            ++built;
            {
                std::lock_guard lock(mutex);
                configurations.push_back(config);
            }
            return std::make_shared<Engine>(*this);
        };
    }

    class Engine final : public DiarizationEngine {
    public:
        explicit Engine(EngineScript& script) : script_(script) {}
        void prepareModels(const std::filesystem::path& directory, std::stop_token) override {
            // Counted before onLoad, which may throw.
            ++script_.loads;
            if (script_.onLoad) script_.onLoad(directory);
        }
        DiarizationResult process(std::span<const float> samples, const Progress& progress,
                                  std::stop_token stop) override {
            const int now = ++script_.running;
            int most = script_.mostAtOnce;
            // Raises the maximum without a lock. When the exchange fails, most is reloaded with
            // the stored value, and the loop ends once that is at least now or the exchange
            // succeeds.
            while (now > most && !script_.mostAtOnce.compare_exchange_weak(most, now)) {}
            ++script_.runs;
            // Lowers the count in a destructor, so a run that ends by an exception, such as a
            // cancellation, is also counted out.
            struct Leave {
                std::atomic<int>& running;
                ~Leave() { --running; }
            } leave{script_.running};
            // Without a script the result is empty, which the diarizer reports as noSpeech.
            return script_.onRun ? script_.onRun(samples, progress, stop) : DiarizationResult{};
        }

    private:
        EngineScript& script_;
    };
};

DiarizationResult twoVoices() {
    DiarizationResult result;
    // Deliberately out of time order, and S3 below has a voice but no turn, so sorting and the
    // zero-duration case are both exercised.
    result.segments = {{"S2", {}, 5.0f, 9.0f, 1.0f}, {"S1", {}, 0.5f, 2.0f, 1.0f}, {"S2", {}, 2.0f, 2.5f, 1.0f}};
    // None of these vectors has length 1: {3, 4} has length 5 and must come out as {0.6, 0.8}.
    result.speakerDatabase = std::map<std::string, std::vector<float>>{{"S1", {3, 4}}, {"S2", {0, 2}}, {"S3", {1, 1}}};
    return result;
}

DecodedAudio seconds(double length) {
    // Silence at 16000 samples a second, the rate the diarizer accepts here; its length is what
    // the record's duration is computed from.
    return DecodedAudio{std::vector<float>(static_cast<std::size_t>(length * 16000), 0.0f), 16000};
}

// The base options. Engines are reused for equal options, so calls that all pass plain share one
// engine.
const DiarizationOptions plain{.matchThreshold = 0.3};

TEST(SpeakerDiarizerTest, TheRecordHoldsSortedTurnsAndUnitVoicesBySpeakingTime) {
    EngineScript script;
    script.onRun = [](auto, auto, auto) { return twoVoices(); };
    SpeakerDiarizer diarizer("/models", script.factory());
    const auto record = diarizer.diarize(seconds(10), "episode-1", plain, {});
    EXPECT_EQ(record.version, 1);
    EXPECT_EQ(record.episodeKey, "episode-1");
    EXPECT_EQ(record.model, "sonquill-offline-vbx");
    EXPECT_DOUBLE_EQ(record.duration, 10.0);
    EXPECT_GE(record.diarizeSeconds, 0.0);
    // Ordered by start time; the engine gave the turn at 5.0 first.
    EXPECT_EQ(record.segments,
              (std::vector<Diarization::Segment>{{"S1", 0.5, 2.0}, {"S2", 2.0, 2.5}, {"S2", 5.0, 9.0}}));
    ASSERT_EQ(record.clusters.size(), 3u);
    const struct {
        const char* label;
        double duration;
        std::vector<float> embedding;
    } expected[] = {
        {"S2", 4.5, {0, 1}}, {"S1", 1.5, {0.6f, 0.8f}}, {"S3", 0.0, {1 / std::sqrt(2.0f), 1 / std::sqrt(2.0f)}}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& cluster = record.clusters[i];
        EXPECT_EQ(cluster.localSpeakerID, expected[i].label) << i;
        EXPECT_DOUBLE_EQ(cluster.duration, expected[i].duration) << i;
        ASSERT_EQ(cluster.embedding.size(), 2u);
        EXPECT_NEAR(cluster.embedding[0], expected[i].embedding[0], 1e-6) << i;
        EXPECT_NEAR(cluster.embedding[1], expected[i].embedding[1], 1e-6) << i;
        EXPECT_FALSE(cluster.confirmed);
        EXPECT_FALSE(cluster.globalSpeakerID);
    }
    EXPECT_NO_THROW(record.validateNumbers()) << "unit voices keep the stored bounds";
}

// A run stored 25.56 s of speech for one voice of a 22.4 s episode: its turns
// overlapped and the last window's turns ran past the end of the audio.
TEST(SpeakerDiarizerTest, SpeakingTimeIsTheUnionOfTurnsWithinTheAudio) {
    EngineScript script;
    script.onRun = [](auto, auto, auto) {
        DiarizationResult result;
        result.segments = {{"S1", {}, 0.0f, 12.0f, 1.0f},  {"S1", {}, 10.0f, 20.0f, 1.0f},
                           {"S1", {}, 11.0f, 13.0f, 1.0f}, {"S1", {}, 19.5f, 25.56f, 1.0f},
                           {"S2", {}, 21.0f, 24.0f, 1.0f}, {"S2", {}, 23.0f, 26.0f, 1.0f},
                           {"S3", {}, 22.5f, 25.0f, 1.0f}};
        result.speakerDatabase = std::map<std::string, std::vector<float>>{
            {"S1", {1, 0}}, {"S2", {0, 1}}, {"S3", {1, 1}}};
        return result;
    };
    SpeakerDiarizer diarizer("/models", script.factory());
    const auto record = diarizer.diarize(seconds(22.4), "episode-1", plain, {});
    ASSERT_EQ(record.clusters.size(), 3u);
    std::map<std::string, double> spoken;
    // Looked up by label, because the clusters are ordered by speaking time and not by name.
    for (const auto& cluster : record.clusters) spoken[cluster.localSpeakerID] = cluster.duration;
    // The four turns of S1 chain into one stretch from 0 to 25.56, which the end of the audio cuts
    // to 22.4. Added up singly they would give 30.06.
    EXPECT_NEAR(spoken["S1"], 22.4, 1e-6) << "overlapping turns count once, cut at the end";
    // 21 to 24 and 23 to 26 join into 21 to 26, cut to 21 to 22.4.
    EXPECT_NEAR(spoken["S2"], 1.4, 1e-6);
    // The only turn of S3 starts at 22.5, after the end. The voice keeps its cluster although no
    // segment refers to it.
    EXPECT_DOUBLE_EQ(spoken["S3"], 0.0) << "a turn wholly past the end is dropped";
    for (const auto& segment : record.segments) {
        EXPECT_LE(segment.end, 22.4 + 1e-9);
        // Strictly less: cutting at the end must not leave turns of no length.
        EXPECT_LT(segment.start, segment.end);
        EXPECT_NE(segment.localSpeakerID, "S3");
    }
    EXPECT_NO_THROW(record.validateNumbers());
}

TEST(SpeakerDiarizerTest, ProgressIsTheShareOfWindowsAnalysed) {
    EngineScript script;
    script.onRun = [](auto, const DiarizationEngine::Progress& progress, auto) {
        progress(1, 4);
        progress(4, 4);
        // A total of zero must give 0.0 instead of a division by zero. The value is passed on
        // although it is lower than the one before.
        progress(3, 0);
        return twoVoices();
    };
    SpeakerDiarizer diarizer("/models", script.factory());
    std::vector<double> fractions;
    diarizer.diarize(seconds(1), "e", plain, [&](double f) { fractions.push_back(f); });
    EXPECT_EQ(fractions, (std::vector<double>{0.25, 1.0, 0.0}));
}

TEST(SpeakerDiarizerTest, OptionsReachTheEngineConfigurationAndEqualOptionsKeepTheEngine) {
    EngineScript script;
    SpeakerDiarizer diarizer("/models", script.factory());
    // Can still be set here, since constructing the diarizer builds no engine; the first
    // prepareModels does.
    script.onLoad = [](const std::filesystem::path& directory) { EXPECT_EQ(directory, "/models"); };
    diarizer.prepareModels(plain);
    diarizer.prepareModels(plain);
    EXPECT_EQ(script.built, 1);
    EXPECT_EQ(script.loads, 1);
    diarizer.prepareModels({.matchThreshold = 0.4});
    EXPECT_EQ(script.built, 2) << "any change, the match threshold too, builds a new engine";
    diarizer.prepareModels({.maxSpeakers = 4, .clusteringThreshold = 0.8, .matchThreshold = 0.4});
    ASSERT_EQ(script.configurations.size(), 3u);
    const auto& preset = script.configurations[0];
    // Options left unset keep the values of the community preset; the third configuration below
    // changes two of them and must leave the rest alone.
    EXPECT_EQ(preset.clustering, OfflineDiarizerConfig::Clustering::community());
    EXPECT_FALSE(preset.exposeChunkEmbeddings);
    EXPECT_FALSE(preset.zeroVoteReembed.enabled);
    const auto& changed = script.configurations[2];
    EXPECT_TRUE(changed.clustering.maxSpeakers == 4);
    EXPECT_EQ(changed.clustering.threshold, 0.8);
    EXPECT_TRUE(changed.clustering.minSpeakers == preset.clustering.minSpeakers);
    EXPECT_EQ(changed.clustering.constrainedAssignment, preset.clustering.constrainedAssignment);
}

TEST(SpeakerDiarizerTest, AFailedLoadKeepsTheEarlierEngine) {
    EngineScript script;
    script.onRun = [](auto, auto, auto) { return twoVoices(); };
    SpeakerDiarizer diarizer("/models", script.factory());
    diarizer.prepareModels(plain);
    script.onLoad = [](auto) { throw std::runtime_error("no models"); };
    // The new engine is built and then fails to load, which brings built to 2. It must not
    // displace the one already held.
    EXPECT_THROW(diarizer.prepareModels({.matchThreshold = 0.5}), std::runtime_error);
    EXPECT_TRUE(diarizer.holdsEngine());
    // Loading works again, so a needless rebuild in the next call would show as a third build and
    // not as an exception.
    script.onLoad = nullptr;
    diarizer.diarize(seconds(1), "e", plain, {});
    EXPECT_EQ(script.built, 2) << "the earlier engine still serves its options";
}

TEST(SpeakerDiarizerTest, BadInputFailsBeforeAnythingIsLoaded) {
    auto nan = seconds(1);
    // A single bad sample among 16000 is enough to refuse the audio.
    nan.samples[10] = NAN;
    auto infinite = seconds(1);
    infinite.samples[0] = INFINITY;
    const DecodedAudio wrongRate{std::vector<float>(100, 0.0f), 44100};
    for (const auto& audio : {nan, infinite, wrongRate}) {
        EngineScript script;
        SpeakerDiarizer diarizer("/models", script.factory());
        EXPECT_THROW(diarizer.diarize(audio, "e", plain, {}), AudioDecodeError);
        // The factory was never called, so the check costs no model load.
        EXPECT_EQ(script.built, 0);
    }
    // Each entry breaks one option: speaker limits of 0 and 257, a clustering threshold of 2.5, a
    // negative match threshold.
    const DiarizationOptions outOfRange[] = {{.maxSpeakers = 0, .matchThreshold = 0.3},
                                             {.maxSpeakers = 257, .matchThreshold = 0.3},
                                             {.clusteringThreshold = 2.5, .matchThreshold = 0.3},
                                             {.matchThreshold = -0.1}};
    for (const auto& options : outOfRange) {
        EngineScript script;
        script.onRun = [](auto, auto, auto) { return twoVoices(); };
        SpeakerDiarizer diarizer("/models", script.factory());
        EXPECT_THROW(diarizer.diarize(seconds(1), "e", options, {}), InvalidNumericValue);
        EXPECT_EQ(script.built, 0);
        // Run on the same diarizer: if the refused call had kept the gate, this one could not go
        // ahead.
        EXPECT_NO_THROW(diarizer.diarize(seconds(1), "e", plain, {})) << "the gate was released";
    }
}

TEST(SpeakerDiarizerTest, NoTurnsIsNoSpeechAndTheEngineIsKept) {
    EngineScript script;
    SpeakerDiarizer diarizer("/models", script.factory());
    try {
        diarizer.diarize(seconds(1), "e", plain, {});
        // Reached when nothing was thrown; without it a missing error would go unnoticed.
        FAIL() << "no error";
    } catch (const DiarizeError& error) {
        EXPECT_EQ(error.kind(), DiarizeError::Kind::noSpeech);
    }
    script.onRun = [](auto, auto, auto) { return twoVoices(); };
    diarizer.diarize(seconds(1), "e", plain, {});
    // Finding no speech is a finding about the audio, not a failure of the engine, so the second
    // run uses the same one.
    EXPECT_EQ(script.built, 1);
    EXPECT_EQ(script.runs, 2);
}

TEST(SpeakerDiarizerTest, OneRunAtATimeAndUnloadingWaitsForTheRunToEnd) {
    EngineScript script;
    std::promise<void> firstStarted, releaseFirst;
    auto released = releaseFirst.get_future().share();
    std::atomic<int> started{0};
    // The first run reports that it has begun and then blocks until released; later runs pass
    // straight through.
    script.onRun = [&](auto, auto, auto) {
        if (++started == 1) {
            firstStarted.set_value();
            released.wait();
        }
        return twoVoices();
    };
    SpeakerDiarizer diarizer("/models", script.factory());
    auto first = std::async(std::launch::async, [&] { return diarizer.diarize(seconds(1), "first", plain, {}); });
    // Makes sure the first run is inside the engine, and so holds the gate, before the second is
    // started.
    firstStarted.get_future().wait();
    auto second = std::async(std::launch::async, [&] { return diarizer.diarize(seconds(1), "second", plain, {}); });
    // Returns at once. If it waited for the run, the test would hang here, because the release
    // comes further down.
    diarizer.unloadModels();
    EXPECT_TRUE(diarizer.holdsEngine()) << "unloading during a run does nothing";
    // Up to the release the checks are EXPECT and not ASSERT. Leaving the test early would destroy
    // the async futures, whose destructors wait for a run that nobody would release.
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_EQ(started, 1) << "the second run waits for the first";
    releaseFirst.set_value();
    EXPECT_EQ(first.get().episodeKey, "first");
    EXPECT_EQ(second.get().episodeKey, "second");
    EXPECT_EQ(script.mostAtOnce, 1);
    EXPECT_EQ(script.built, 1) << "equal options reuse the engine";
    // With no run active the same call does drop the engine.
    diarizer.unloadModels();
    EXPECT_FALSE(diarizer.holdsEngine());
    diarizer.diarize(seconds(1), "third", plain, {});
    EXPECT_EQ(script.built, 2) << "after unloading the models load again";
}

TEST(SpeakerDiarizerTest, CancellationIsPassedOnAndReleasesTheGate) {
    EngineScript script;
    script.onRun = [](auto, auto, std::stop_token stop) {
        if (stop.stop_requested()) throw CancellationError();
        return twoVoices();
    };
    SpeakerDiarizer diarizer("/models", script.factory());
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(diarizer.diarize(seconds(1), "e", plain, {}, stopped.get_token()), CancellationError);
    // The stop is noticed before the engine's process is called, so the exception does not come
    // from the script.
    EXPECT_EQ(script.runs, 0);

    // Stopped during the run: the result is dropped.
    std::stop_source during;
    script.onRun = [&](auto, auto, auto) {
        // The engine ignores the stop and returns a full result, so the diarizer itself has to
        // look at the token after the run.
        during.request_stop();
        return twoVoices();
    };
    EXPECT_THROW(diarizer.diarize(seconds(1), "e", plain, {}, during.get_token()), CancellationError);
    // Cancelling costs the result, not the loaded engine, and the run below shows that the gate is
    // open again.
    EXPECT_TRUE(diarizer.holdsEngine());
    script.onRun = [](auto, auto, auto) { return twoVoices(); };
    EXPECT_EQ(diarizer.diarize(seconds(1), "after", plain, {}).episodeKey, "after");
}

}  // namespace
}  // namespace velmarin
