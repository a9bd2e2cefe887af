/*
 * Runs WhisperTranscriber end to end on tiny generated models and synthetic noise, so most checks
 * concern timing, progress, model lifetime and job order rather than the words heard. The fixture
 * writes three models once for its tests, and each test has its own transcriber. Tests of
 * cancelling, queueing and shutting down act from inside the progress callback, because the job is
 * then certain to be running and to hold the gate. Tests without the fixture cover language
 * choice, segment filtering, limits and error texts, and the last one uses a real model if the
 * environment names one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "kit/ExternalTool.h"
#include "kit/TinyWhisperModel.h"
#include "support/CancellationError.h"
#include "support/TemporaryFolder.h"
#include "transcription/WhisperRuntime.h"
#include "transcription/WhisperTranscriber.h"

namespace velmarin {
namespace {

// Audio that is neither silent nor periodic, so every window has something to encode.
DecodedAudio noise(double seconds) {
    DecodedAudio audio;
    // 16000 samples make one second, so noise(65) holds 1,040,000 of them.
    audio.samples.resize(static_cast<std::size_t>(seconds * 16000));
    // A fixed start value gives the same samples on every run.
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < audio.samples.size(); ++i) {
        // Unsigned overflow wraps modulo 2^32, which the generator relies on.
        state = state * 1664525u + 1013904223u;
        // The shift leaves 24 bits, which a float holds exactly, so the quotient lies in [0, 1)
        // and hiss in [-0.5, 0.5).
        const float hiss = static_cast<float>(state >> 8) / static_cast<float>(1u << 24) - 0.5f;
        // The sum stays within about 0.1 + 0.3 = 0.4 on either side of zero. The sine repeats
        // about every 90 samples; the hiss on top keeps the whole from being periodic.
        audio.samples[i] = 0.2f * hiss + 0.3f * std::sin(0.07f * static_cast<float>(i));
    }
    return audio;
}

// The model files are shared by the whole suite, so a test must not change or delete them; one
// that needs to do so writes its own.
class WhisperTranscriberTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Has to come first: the model paths below are built from this folder.
        folder = std::make_unique<TemporaryFolder>("velmarin-transcriber-");
        testkit::writeTinyWhisperModel(englishModel(), {.multilingual = false, .seed = 1});
        testkit::writeTinyWhisperModel(multilingualModel(), {.multilingual = true, .seed = 2});
        testkit::writeTinyWhisperModel(timestampsModel(), {.multilingual = false, .seed = 3, .timestamps = true});
    }
    // Released here rather than left to the destruction of statics at program exit.
    static void TearDownTestSuite() { folder.reset(); }

    static std::filesystem::path englishModel() { return folder->path() / "ggml-tiny-test.en.bin"; }
    static std::filesystem::path multilingualModel() { return folder->path() / "ggml-tiny-test.bin"; }
    static std::filesystem::path timestampsModel() { return folder->path() / "ggml-tiny-timestamps.en.bin"; }

    // Without a language, the English-only models resolve to "en".
    static TranscriptionOptions options(std::optional<std::string> language = std::nullopt) {
        return TranscriptionOptions{std::move(language), 2, std::nullopt};
    }

    static inline std::unique_ptr<TemporaryFolder> folder;
};

// Collects the fractions of a run. The callback keeps a pointer to this object, so the log has to
// outlive the transcribe call it is handed to. The tests read the fractions without the lock,
// after that call has ended.
struct ProgressLog {
    std::mutex mutex;
    std::vector<double> fractions;
    TranscriptionProgress callback(std::function<void(double)> also = nullptr) {
        return [this, also](double fraction) {
            {
                // The lock covers only the push. The extra hook runs after it is released, since
                // hooks may wait for another thread. The fraction is stored first, so the report
                // that triggers a stop is counted as well.
                std::lock_guard lock(mutex);
                fractions.push_back(fraction);
            }
            if (also) also(fraction);
        };
    }
};

TEST_F(WhisperTranscriberTest, RunsTheModelAndReadsTimedSegmentsAndWords) {
    WhisperTranscriber transcriber;
    ProgressLog log;
    const DecodedAudio audio = noise(65);  // three windows of the library
    const TranscriptionResult result = transcriber.transcribe(audio, englishModel(), options(), log.callback());

    ASSERT_FALSE(result.segments.empty());
    ASSERT_FALSE(result.words.empty());
    double previousStart = 0;
    for (const auto& segment : result.segments) {
        EXPECT_GE(segment.start, previousStart);
        EXPECT_GE(segment.end, segment.start);
        EXPECT_FALSE(segment.text.empty());
        EXPECT_NE(std::isspace(static_cast<unsigned char>(segment.text.front())), 1) << "untrimmed text";
        previousStart = segment.start;
    }
    for (const auto& word : result.words) {
        EXPECT_GE(word.end, word.start);
        EXPECT_GE(word.confidence, 0.0);
        EXPECT_LE(word.confidence, 1.0);
        EXPECT_FALSE(word.text.empty());
        // Words have to lie inside the span of the kept segments. front() and back() are valid
        // because the test has already ended if there were no segments.
        EXPECT_GE(word.start, result.segments.front().start);
        EXPECT_LE(word.end, result.segments.back().end);
    }
    EXPECT_EQ(result.language, "en");
    EXPECT_GT(result.elapsed, 0.0);

    // Rising, never past 1.
    ASSERT_FALSE(log.fractions.empty());
    for (std::size_t i = 0; i < log.fractions.size(); ++i) {
        EXPECT_GE(log.fractions[i], 0.0);
        EXPECT_LE(log.fractions[i], 1.0);
        if (i > 0) {
            EXPECT_GE(log.fractions[i], log.fractions[i - 1]);
        }
    }
    // A second window starting at 30 of 65 seconds is only about 0.46, so a run that went no
    // further would fail here.
    EXPECT_GT(log.fractions.back(), 0.5);
    // The model stays loaded after the job has ended.
    EXPECT_EQ(transcriber.loadedModelPath(), englishModel());
}

// The library itself says only where each 30-second window starts; the
// timestamps decoded inside a window move the fraction in between.
TEST_F(WhisperTranscriberTest, ReportsProgressInsideEachWindow) {
    WhisperTranscriber transcriber;
    ProgressLog log;
    const auto result = transcriber.transcribe(noise(65), timestampsModel(), options(), log.callback());
    ASSERT_FALSE(result.segments.empty());

    ASSERT_GE(log.fractions.size(), 2u);
    EXPECT_EQ(log.fractions.front(), 0.0);
    for (std::size_t i = 1; i < log.fractions.size(); ++i) {
        // Strictly greater, unlike the test above: a repeated fraction counts as a failure here.
        EXPECT_GT(log.fractions[i], log.fractions[i - 1]) << "report " << i;
        EXPECT_LE(log.fractions[i], 1.0);
        // Only the last report may be 1.0.
        if (i + 1 < log.fractions.size()) {
            EXPECT_LT(log.fractions[i], 1.0) << "done before the run ended";
        }
    }
    // 30 / 65 is about 0.46.
    const double firstWindowEnd = 30.0 / 65.0;
    const auto insideFirstWindow = std::count_if(log.fractions.begin(), log.fractions.end(),
                                                 [&](double f) { return f > 0 && f < firstWindowEnd; });
    // Window starts alone don't reach three: the first, at 0, is left out, and a second one at 30
    // seconds, told as 46 percent, would add just one.
    EXPECT_GE(insideFirstWindow, 3);
}

TEST_F(WhisperTranscriberTest, DetectsTheLanguageWithAMultilingualModel) {
    WhisperTranscriber transcriber;
    // Noise has no right answer, so the test asks only that some language is named.
    const auto detected = transcriber.transcribe(noise(3), multilingualModel(), options("auto"), nullptr);
    ASSERT_TRUE(detected.language.has_value());
    EXPECT_FALSE(detected.language->empty());

    // A forced language is what the library reports back.
    const auto forced = transcriber.transcribe(noise(3), multilingualModel(), options("  DE\t"), nullptr);
    EXPECT_EQ(forced.language, "de");
}

TEST_F(WhisperTranscriberTest, KeepsTheModelBetweenJobsAndSwitchesOnANewOne) {
    // Own files, because this test deletes one of them.
    TemporaryFolder models("velmarin-switch-");
    const auto first = models.path() / "ggml-first.bin";
    const auto second = models.path() / "ggml-second.bin";
    testkit::writeTinyWhisperModel(first, {.seed = 3});
    testkit::writeTinyWhisperModel(second, {.seed = 4});
    WhisperTranscriber transcriber;
    // Creating a transcriber loads nothing; the first job does.
    EXPECT_EQ(transcriber.loadedModelPath(), std::nullopt);

    transcriber.transcribe(noise(2), first, options(), nullptr);
    // Reused, not reloaded: the file is gone and the job still runs.
    std::filesystem::remove(first);
    EXPECT_NO_THROW(transcriber.transcribe(noise(2), first, options(), nullptr));
    EXPECT_EQ(transcriber.loadedModelPath(), first);

    transcriber.transcribe(noise(2), second, options(), nullptr);
    EXPECT_EQ(transcriber.loadedModelPath(), second);

    // Going back to the first frees the second before loading; the load fails and
    // nothing stays loaded.
    try {
        // The second model is the loaded one now, so this path has to be read from disk, where it
        // was removed above.
        transcriber.transcribe(noise(2), first, options(), nullptr);
        ADD_FAILURE() << "loaded a missing file";
    } catch (const TranscribeError& error) {
        EXPECT_EQ(error.kind(), TranscribeError::Kind::modelLoadFailed);
        // The message carries the file name without its folder.
        EXPECT_STREQ(error.what(), "Couldn't load the whisper model ggml-first.bin.");
    }
    EXPECT_EQ(transcriber.loadedModelPath(), std::nullopt);

    // A failed load leaves the transcriber usable. With no job running, unloadModel() then takes
    // effect at once.
    transcriber.transcribe(noise(2), second, options(), nullptr);
    transcriber.unloadModel();
    EXPECT_EQ(transcriber.loadedModelPath(), std::nullopt);
}

TEST_F(WhisperTranscriberTest, RefusesAGarbageModelFile) {
    TemporaryFolder models("velmarin-garbage-");
    const auto garbage = models.path() / "ggml-garbage.bin";
    // The temporary stream is closed at the end of this statement, so the bytes are written before
    // the file is opened as a model.
    std::ofstream(garbage) << "not a model at all";
    WhisperTranscriber transcriber;
    EXPECT_THROW(transcriber.transcribe(noise(1), garbage, options(), nullptr), TranscribeError);
    EXPECT_EQ(transcriber.loadedModelPath(), std::nullopt);
    // The gate was released: the next job runs.
    EXPECT_NO_THROW(transcriber.transcribe(noise(1), englishModel(), options(), nullptr));
}

TEST_F(WhisperTranscriberTest, RunsOneJobAtATimeAndKeepsTheModelWhileBusy) {
    // Declared before the future on purpose of lifetime: a future from std::async waits in its
    // destructor, and locals are destroyed in reverse order, so the transcriber, the mutex and the
    // events outlive the second job even if the test ends early.
    WhisperTranscriber transcriber;
    std::mutex mutex;
    std::vector<std::string> events;
    auto note = [&](std::string event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    };

    std::future<TranscriptionResult> second;
    std::atomic<bool> started{false};
    std::optional<std::filesystem::path> loadedWhileBusy;
    std::atomic<bool> secondNeverQueued{false};
    auto firstProgress = [&](double) {
        note("first progress");
        // Every report is noted, but only the first one starts the second job.
        if (started.exchange(true)) return;
        second = std::async(std::launch::async, [&] {
            note("second asks");
            auto result = transcriber.transcribe(noise(2), englishModel(), options(),
                                                 [&](double) { note("second progress"); });
            note("second done");
            return result;
        });
        // Hold the first job until the second is queued at the gate; a gate that
        // never counts it must fail the test, not hang it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The count includes the running job, so 2 means the first one running and the second one
        // waiting.
        while (transcriber.pendingJobCount() < 2) {
            if (std::chrono::steady_clock::now() > deadline) {
                secondNeverQueued = true;
                return;
            }
            std::this_thread::yield();
        }
        // Asked for while the first job is held in this callback, so the model is in use and has
        // to stay.
        transcriber.unloadModel();
        loadedWhileBusy = transcriber.loadedModelPath();
    };
    // 65 seconds span several windows, so reports still come after the second job has queued. The
    // order checks below need at least one of those.
    transcriber.transcribe(noise(65), englishModel(), options(), firstProgress);
    note("first done");
    // Waits until the second job has noted its last event, and rethrows whatever it threw.
    second.get();

    // Comes first because the later checks mean nothing if the second job never queued.
    ASSERT_FALSE(secondNeverQueued) << "the second job was not counted as waiting within a minute";
    EXPECT_EQ(loadedWhileBusy, englishModel()) << "unloaded under a running job";
    std::lock_guard lock(mutex);
    // The gate opens before the first call returns, so the second job may note its progress
    // before "first done"; what must not happen is any of it before the first job's last report.
    const auto firstDone = std::find(events.begin(), events.end(), "first done");
    const auto secondAsks = std::find(events.begin(), events.end(), "second asks");
    // base() of the reverse search points one past the last "first progress". With the events
    // first progress, second asks, first progress, second progress, first done it is index 3, so
    // the loop below checks indexes 0 to 2.
    const auto lastFirstProgress = std::find(events.rbegin(), events.rend(), "first progress").base();
    ASSERT_NE(firstDone, events.end());
    ASSERT_LT(secondAsks, firstDone) << "the second job should have waited";
    ASSERT_LT(secondAsks, lastFirstProgress) << "the second job should have asked while the first ran";
    for (auto it = events.begin(); it != lastFirstProgress; ++it) {
        EXPECT_NE(*it, "second progress") << "the second job ran alongside the first";
        EXPECT_NE(*it, "second done");
    }
}

TEST_F(WhisperTranscriberTest, CancellingARunningJobEndsItWithCancellation) {
    WhisperTranscriber transcriber;
    std::stop_source stop;
    ProgressLog log;
    // The stop is requested inside the first report. 95 seconds of audio leave several windows to
    // go, so a run that ignored it would report again and the count below would exceed 1.
    EXPECT_THROW(transcriber.transcribe(noise(95), englishModel(), options(),
                                        log.callback([&](double) { stop.request_stop(); }), stop.get_token()),
                 CancellationError);
    EXPECT_EQ(log.fractions.size(), 1u) << "the run went on after the stop";
    // A cancelled run keeps the model and frees the gate.
    EXPECT_EQ(transcriber.loadedModelPath(), englishModel());
    EXPECT_NO_THROW(transcriber.transcribe(noise(1), englishModel(), options(), nullptr));

    // A stop requested before the call has to end it the same way, even though the model is
    // already loaded.
    std::stop_source already;
    already.request_stop();
    EXPECT_THROW(transcriber.transcribe(noise(1), englishModel(), options(), nullptr, already.get_token()),
                 CancellationError);
}

TEST_F(WhisperTranscriberTest, ShuttingDownStopsTheRunningJobAndEveryLaterOne) {
    WhisperTranscriber transcriber;
    std::future<void> shutdown;
    ProgressLog log;
    // shutDown() waits for the running job, and that job can't end before this callback returns,
    // so it is called from another thread. The loop holds the job until the closing flag is
    // visible; otherwise the run could go on and report a second time.
    auto shutDownFromProgress = [&](double) {
        if (shutdown.valid()) return;
        shutdown = std::async(std::launch::async, [&] { transcriber.shutDown(); });
        while (!transcriber.isClosing()) std::this_thread::yield();
    };
    // No stop token is passed: closing alone has to end the job.
    EXPECT_THROW(transcriber.transcribe(noise(95), englishModel(), options(), log.callback(shutDownFromProgress)),
                 CancellationError);
    // The model is released by the shutdown, not by the cancelled job, so its end is awaited
    // before the path is checked.
    shutdown.get();
    EXPECT_EQ(log.fractions.size(), 1u);
    EXPECT_EQ(transcriber.loadedModelPath(), std::nullopt) << "shut down keeps the model";
    // Closing is permanent: a later job is cancelled without loading a model.
    EXPECT_THROW(transcriber.transcribe(noise(1), englishModel(), options(), nullptr), CancellationError);
    EXPECT_EQ(transcriber.loadedModelPath(), std::nullopt);
}

TEST_F(WhisperTranscriberTest, ShutDownThatIsItselfStoppedKeepsTheModel) {
    WhisperTranscriber transcriber;
    transcriber.transcribe(noise(1), englishModel(), options(), nullptr);
    std::stop_source stop;
    std::future<void> shutdown;
    // A shutdown queues at the gate like a job, so a count of 2 means it is waiting behind this
    // run. It is then stopped while the run is still held here, which means it can't have reached
    // the model.
    auto blockedShutDown = [&](double) {
        if (shutdown.valid()) return;
        shutdown = std::async(std::launch::async, [&] { transcriber.shutDown(stop.get_token()); });
        while (transcriber.pendingJobCount() < 2) std::this_thread::yield();
        stop.request_stop();
        // Returns because the stopped shutdown gives up its wait; the gate itself stays taken
        // until this callback is left.
        shutdown.wait();
    };
    // The stop belonged to the shutdown, yet the job is cancelled too, since the closing flag
    // stays set.
    EXPECT_THROW(transcriber.transcribe(noise(65), englishModel(), options(), blockedShutDown), CancellationError);
    EXPECT_TRUE(transcriber.isClosing());
    EXPECT_EQ(transcriber.loadedModelPath(), englishModel());
}

TEST_F(WhisperTranscriberTest, RefusesInvalidAudioBeforeTakingTheGate) {
    WhisperTranscriber transcriber;
    DecodedAudio wrongRate = noise(1);
    // Only the label changes; the samples are the ones accepted elsewhere.
    wrongRate.sampleRate = 44100;
    EXPECT_THROW(transcriber.transcribe(wrongRate, englishModel(), options(), nullptr), AudioDecodeError);
    DecodedAudio broken = noise(1);
    // One NaN among 16000 samples is enough to refuse the audio.
    broken.samples[10] = std::nanf("");
    EXPECT_THROW(transcriber.transcribe(broken, englishModel(), options(), nullptr), AudioDecodeError);
    EXPECT_EQ(transcriber.loadedModelPath(), std::nullopt) << "a model was loaded for refused audio";
}

TEST(WhisperContext, ResolvesTheLanguage) {
    struct Row {
        const char* name;
        std::optional<std::string> language;
        bool multilingual;
        const char* resolved;
    };
    // Spaces and tabs are trimmed and letters lower-cased, then "auto" or no language becomes "en"
    // for an English-only model and "auto" for a multilingual one. An explicit code passes through
    // unchecked, even "de" with an English-only model.
    const Row rows[] = {
        {"upper case with spaces", " EN ", true, "en"},
        {"tabs trimmed", "\tde\t", false, "de"},
        {"absent, English-only model", std::nullopt, false, "en"},
        {"absent, multilingual model", std::nullopt, true, "auto"},
        {"empty, English-only model", "", false, "en"},
        {"AUTO, multilingual model", "AUTO", true, "auto"},
        {"auto, English-only model", "auto", false, "en"},
        {"unknown code passed on", "xx", true, "xx"},
        {"newline is not trimmed", "fr\n", true, "fr\n"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(WhisperContext::resolveLanguage(row.language, row.multilingual), row.resolved) << row.name;
    }
}

TEST(WhisperContext, DropsEmptySegmentsAndBracketedTags) {
    // A tag is dropped only if the brackets enclose the whole text: "[a]b" and a lone "[" stay.
    // "[laughs loudly]" stays too; it differs from the dropped tags both in its lower case and in
    // its space, so these rows don't settle which of the two decides.
    const std::pair<const char*, bool> rows[] = {
        {"", false}, {"[]", false},           {"[MUSIC]", false}, {"[BLANK_AUDIO]", false}, {"[laughs loudly]", true},
        {"[", true}, {"Hello [there]", true}, {"[a]b", true},
    };
    for (const auto& [text, kept] : rows) EXPECT_EQ(WhisperContext::keepsSegment(text), kept) << text;
}

TEST(WhisperContext, HoldsThreadsAndDefaults) {
    // Thread counts are held to 1...256, while the default further down stays within 1...8.
    EXPECT_EQ(WhisperContext::clampedThreads(0), 1);
    EXPECT_EQ(WhisperContext::clampedThreads(-3), 1);
    EXPECT_EQ(WhisperContext::clampedThreads(1000), 256);
    EXPECT_EQ(WhisperContext::clampedThreads(6), 6);
    EXPECT_GE(WhisperTranscriber::defaultThreads(), 1);
    EXPECT_LE(WhisperTranscriber::defaultThreads(), 8);
    // An exact match, so moving to another library release means changing this line too.
    EXPECT_EQ(WhisperRuntime::version(), "1.9.1");
    EXPECT_NE(WhisperRuntime::systemInfo().find("CPU"), std::string::npos);
}

TEST(TranscribeError, UserTexts) {
    EXPECT_STREQ(TranscribeError::whisperFailed(-6).what(), "whisper.cpp failed (code -6).");
    EXPECT_STREQ(TranscribeError::noModel().what(),
                 "No whisper model is installed. Download one in Settings › Transcription.");
    EXPECT_STREQ(TranscribeError::noAudio().what(),
                 "There is no audio to transcribe: nothing downloaded and no file in the feed.");
    // Equality takes in the code, not just the kind of error.
    EXPECT_NE(TranscribeError::whisperFailed(1), TranscribeError::whisperFailed(2));
}

// Real speech through a real model, when one is supplied.
TEST(WhisperTranscriberWithRealModel, TranscribesSpokenWords) {
    const char* model = std::getenv("VELMARIN_WHISPER_MODEL");
    // An unset and an empty variable both skip the test, before any speech is made.
    if (!model || !*model) GTEST_SKIP() << "set VELMARIN_WHISPER_MODEL to a ggml model file";
    TemporaryFolder folder("velmarin-real-model-");
    const auto wav = testkit::makeSpeechWav(folder.path() / "speech.wav", "Hello world. This is a test.");
    const DecodedAudio audio = AudioDecoder::decode(wav, nullptr);
    WhisperTranscriber transcriber;
    const auto result = transcriber.transcribe(audio, model, TranscriptionOptions{"en", 4, std::nullopt}, nullptr);
    std::string text;
    // The space keeps the last word of one segment apart from the first of the next.
    for (const auto& segment : result.segments) text += segment.text + " ";
    // std::tolower is undefined for negative values other than EOF, and the bytes of non-ASCII
    // text can be negative as char, hence the cast.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Looks for two words instead of the full sentence, so differences in punctuation or in the
    // other words don't fail the test.
    EXPECT_NE(text.find("hello"), std::string::npos) << text;
    EXPECT_NE(text.find("test"), std::string::npos) << text;
    EXPECT_FALSE(result.words.empty());
}

}  // namespace
}  // namespace velmarin
