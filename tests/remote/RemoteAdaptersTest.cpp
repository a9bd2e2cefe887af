/*
 * Drives the transcribe, diarize and analyze adapters through the calls a remote job makes:
 * manifest, then inputs, then apply or recordFailure. No other computer takes part; a test writes
 * the result files into a temporary folder, builds a RemoteJobStatus by hand and passes both to
 * apply. The tests share AdapterHarness, which joins a podcast with its store, the results folder
 * and the recorded progress reports. A manifest captures the revisions of the local files its
 * results may replace, so it has to be made before a test changes those files; the conflict checks
 * rest on that order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/Analysis.h"
#include "analysis/AnalyzeError.h"
#include "pipeline/DownloadFixture.h"
#include "remote/AnalyzeRemoteAdapter.h"
#include "remote/AudioInputs.h"
#include "remote/DiarizeRemoteAdapter.h"
#include "remote/TranscribeRemoteAdapter.h"
#include "speakers/DiarizationFiles.h"
#include "speakers/SpeakerRegistry.h"
#include "store/PodcastFileRevision.h"
#include "support/TemporaryFolder.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using testing::DownloadFixture;
using testing::Reports;

using Report = Reports::Report;

// The whole text is compared, so a change of wording in the adapters has to be made here too. The
// transcribe, diarize and analyze tests expect the same sentence.
constexpr const char* conflictText =
    "This episode changed while processing was running. The newer result was kept. Run the job again to replace it.";

// Turns an expected exception into its text, so one EXPECT_EQ checks both that the call failed and
// why. A call that returns normally gives the empty string, which matches none of the expected
// messages. Exceptions not derived from std::exception pass through and fail the test.
template <class Call>
std::string failureOf(Call&& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

// Creates the parent folders first, because the podcast's folders may not exist yet and ofstream
// does not make them. The unnamed stream is closed at the end of its statement, so the text is on
// disk when the function returns. An existing file is replaced.
void writeText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// A missing file reads as an empty string, so comparing with non-empty text also proves that the
// file is there.
std::string readText(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds speaker turns with predictable counts. Segments take the clusters in rotation: 2 clusters
// and 5 segments give S0, S1, S0, S1, S0, running 0 to 0.5, 1 to 1.5 and so on. With segments,
// clusters must be at least 1, or the remainder below divides by zero.
Diarization turns(const std::string& key, int clusters, int segments) {
    Diarization diarization;
    diarization.episodeKey = key;
    diarization.model = "remote";
    for (int i = 0; i < clusters; ++i)
        diarization.clusters.push_back({"S" + std::to_string(i), {1, 0}, 1, std::nullopt, std::nullopt, false, {}});
    for (int i = 0; i < segments; ++i)
        diarization.segments.push_back({"S" + std::to_string(i % clusters), double(i), i + 0.5});
    return diarization;
}

// The podcast of the download fixture with the paths its adapters write to,
// and a folder standing for the downloaded results.
struct AdapterHarness {
    // The flag is the podcast's keep-audio setting; it decides whether downloads and kept files
    // survive a transcription.
    explicit AdapterHarness(bool keepAudio = true) : f(keepAudio) {}

    PodcastFolder folder() const { return f.entry.folder(); }
    // Looks the episode up in the store on each call, so the key must be one the fixture knows.
    // The result paths below are built from this stem.
    std::string stem(const std::string& key) { return f.ref(key).fileStem(); }
    fs::path transcript(const std::string& key) { return TranscriptFiles::path(stem(key), folder()); }
    fs::path diarization(const std::string& key) { return DiarizationFiles::url(stem(key), folder()); }
    fs::path analysis(const std::string& key) { return AnalysisFiles::url(stem(key), folder()); }
    // The two titles differ on purpose from the ones in the store, so a manifest that says
    // "Episode plain" and "Night Shift" shows that the adapter read the store and not the job.
    PipelineJob job(const std::string& key, bool force = false) {
        return PipelineJob(f.entry.id, key, "title from the job", "podcast from the job", force);
    }
    // Gives the episode a kept audio file with this extension.
    fs::path keepAudio(const std::string& key, const std::string& extension) {
        const std::string name = stem(key) + "." + extension;
        writeText(folder().audioDirectory() / name, "kept audio");
        // The store is given the bare file name, not the path, and the size, which is the 10 bytes
        // of "kept audio". File and record are both needed: the adapter finds the audio through
        // the episode's record.
        f.store->markDownloaded(key, name, 10);
        return folder().audioDirectory() / name;
    }
    void result(const std::string& name, const std::string& json) { writeText(outputs.path() / name, json); }

    DownloadFixture f;
    TemporaryFolder outputs{"velmarin-outputs-"};
    Reports reports;
};

// --- Transcription

struct TranscribeSetup {
    // Empty means that no speaker finding is wanted after the transcription.
    std::optional<DiarizationOptions> speakers;
    bool hasModel = true;
    // Counts how often the adapter asks for the speaker options, so a test can prove that it did
    // not ask at all.
    int speakerAsks = 0;
};

// The callbacks hold setup by reference. It must outlive the adapter, and a test may change it
// after the adapter is built; the next call sees the new values.
TranscribeRemoteAdapter transcribeAdapter(AdapterHarness& h, TranscribeSetup& setup) {
    return TranscribeRemoteAdapter(
        *h.f.library, h.f.downloader,
        [&setup]() -> std::optional<TranscribeWorker::ModelChoice> {
            if (!setup.hasModel) return std::nullopt;
            // The choice has a full path, while the manifest is expected to carry just the last
            // part, ggml-small.en.bin, since a path on this computer means nothing on another.
            return TranscribeWorker::ModelChoice{"/models/ggml-small.en.bin", {"en", 8, "Names: Ada."}};
        },
        [&setup]() {
            ++setup.speakerAsks;
            return setup.speakers;
        },
        h.f.volume);
}

TEST(TranscribeRemoteAdapter, TheManifestDescribesTheEpisodeAsTheStoreHasIt) {
    AdapterHarness h;
    TranscribeSetup setup;
    const auto adapter = transcribeAdapter(h, setup);
    const auto manifest = adapter.manifest(h.job("plain"), {});
    ASSERT_TRUE(manifest);
    // The id is derived from podcast, episode and kind, so making the manifest again for the same
    // work gives the same id.
    EXPECT_EQ(manifest->id, RemoteJobManifest::stableID(h.f.entry.id, "plain", RemoteJobKind::transcribe));
    EXPECT_EQ(manifest->kind, RemoteJobKind::transcribe);
    EXPECT_EQ(manifest->title, "Episode plain");
    EXPECT_EQ(manifest->podcastTitle, "Night Shift");
    EXPECT_EQ(manifest->episodeKey, "plain");
    EXPECT_FALSE(manifest->deadline);
    EXPECT_FALSE(manifest->controllerName);
    ASSERT_TRUE(manifest->transcribe);
    EXPECT_EQ(manifest->transcribe->modelFileName, "ggml-small.en.bin");
    EXPECT_EQ(manifest->transcribe->language, "en");
    EXPECT_EQ(manifest->transcribe->initialPrompt, "Names: Ada.");
    EXPECT_FALSE(manifest->transcribe->diarizeAfter);
    EXPECT_FALSE(manifest->transcribe->registry);
    // With no speaker finding asked for, the options field still holds these defaults and is not
    // left unset.
    EXPECT_EQ(manifest->transcribe->diarization, (DiarizationOptions{std::nullopt, std::nullopt, 0.3}));
    EXPECT_FALSE(manifest->diarize || manifest->analyze);
    // Both files are recorded although neither exists yet and no speakers were asked for. Absence
    // counts as a revision too, which is how a file that appears later can be noticed.
    EXPECT_EQ(manifest->localRevisions.size(), 2u);
    EXPECT_EQ(manifest->localRevisions.at("transcript.json").path(), h.transcript("plain"));
    EXPECT_EQ(manifest->localRevisions.at("diarization.json").path(), h.diarization("plain"));
    // Never sent.
    EXPECT_FALSE(manifest->toJson().contains("localRevisions"));

    // Takes effect on the adapter already built, because its callbacks read setup when called.
    setup.hasModel = false;
    EXPECT_EQ(failureOf([&] { adapter.manifest(h.job("plain"), {}); }),
              "No whisper model is installed. Download one in Settings \u203A Transcription.");
}

TEST(TranscribeRemoteAdapter, TheAudioInputIsNamedAfterTheFileItWillBe) {
    AdapterHarness h;
    TranscribeSetup setup;
    const auto adapter = transcribeAdapter(h, setup);
    h.keepAudio("sized", "m4a");
    const struct {
        const char* key;
        const char* input;
    } rows[] = {{"sized", "audio.m4a"}, {"mpeg", "audio.mp3"}, {"plain", "audio.mp3"}, {"silent", "audio.mp3"}};
    // A kept m4a sets the extension for "sized". The episode "silent" has no audio at all and
    // still gets the name audio.mp3, so making a manifest does not prove that there is something
    // to send.
    for (const auto& row : rows)
        EXPECT_EQ(adapter.manifest(h.job(row.key), {})->inputs, std::vector<std::string>{row.input}) << row.key;
    const auto silent = *adapter.manifest(h.job("silent"), {});
    // The lack of audio comes to light here, when the file itself is needed, and not in
    // manifest().
    EXPECT_EQ(failureOf([&] { adapter.inputs(h.job("silent"), silent, h.reports.callback(), {}); }),
              "There is no audio to transcribe: nothing downloaded and no file in the feed.");
}

TEST(TranscribeRemoteAdapter, SpeakersAfterTranscribingOnlyForEpisodesWithoutThem) {
    AdapterHarness h;
    TranscribeSetup setup;
    setup.speakers = DiarizationOptions{4, 0.7, 0.45};
    const auto adapter = transcribeAdapter(h, setup);
    // The speaker registry is deliberately unreadable. The manifest is still made and carries an
    // empty registry of version 1, so a damaged file does not stop the job.
    writeText(SpeakerRegistry::url(h.folder()), "not a registry");

    const auto manifest = *adapter.manifest(h.job("plain"), {});
    EXPECT_TRUE(manifest.transcribe->diarizeAfter);
    EXPECT_EQ(manifest.transcribe->diarization, *setup.speakers);
    ASSERT_TRUE(manifest.transcribe->registry);
    EXPECT_EQ(manifest.transcribe->registry->version, 1);
    EXPECT_TRUE(manifest.transcribe->registry->speakers.empty());
    // One manifest asks once; the counts below build on this value.
    EXPECT_EQ(setup.speakerAsks, 1);

    // Marked done but the file is gone: asked again.
    h.f.store->markDiarized("plain");
    EXPECT_TRUE(adapter.manifest(h.job("plain"), {})->transcribe->diarizeAfter);
    EXPECT_EQ(setup.speakerAsks, 2);

    // Done with its file: not asked, not even for a forced job.
    DiarizationFiles::save(turns("plain", 1, 1), h.diarization("plain"));
    const auto forced = *adapter.manifest(h.job("plain", true), {});
    EXPECT_FALSE(forced.transcribe->diarizeAfter);
    EXPECT_FALSE(forced.transcribe->registry);
    // The defaults again, not the 4, 0.7 and 0.45 of the setup, which shows that the options were
    // not read for an episode that has its speakers.
    EXPECT_EQ(forced.transcribe->diarization, (DiarizationOptions{std::nullopt, std::nullopt, 0.3}));
    EXPECT_EQ(setup.speakerAsks, 2);
}

TEST(TranscribeRemoteAdapter, AppliesTheTranscriptAndSpeakersAsALocalRunWrites) {
    // The status detail counts as an error in one case: speakers were asked for and none came
    // back. Then it becomes the episode's last error and the speaker state is failed, while the
    // transcript is still stored as done. In the last row the detail "Done" is ignored because no
    // speakers were wanted.
    const struct {
        const char* name;
        bool diarizeAfter;
        bool speakersReturned;
        std::optional<std::string> detail;
        DiarizationState expected;
        std::optional<std::string> lastError;
    } rows[] = {
        {"speakers returned", true, true, std::nullopt, DiarizationState::done, std::nullopt},
        {"speakers not found there", true, false, "Speakers not found: no speech", DiarizationState::failed,
         "Speakers not found: no speech"},
        {"speakers not asked for", false, false, "Done", DiarizationState::none, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        AdapterHarness h;
        TranscribeSetup setup;
        // Default options are enough to ask for speakers; what matters is that the optional has a
        // value.
        if (row.diarizeAfter) setup.speakers = DiarizationOptions{};
        const auto adapter = transcribeAdapter(h, setup);
        const auto manifest = *adapter.manifest(h.job("plain"), {});

        Transcript sent;
        sent.episodeKey = "plain";
        sent.episodeTitle = "Episode plain";
        sent.model = "ggml-small.en.bin";
        sent.segments = {{0, 1, "One"}, {1, 2, "Two"}};
        TranscriptFiles::save(sent, h.outputs.path() / "transcript.json");
        RemoteJobStatus status(manifest, manifest.createdAt);
        status.state = RemoteJobState::succeeded;
        // The status lists the files that came back. The turns file is written and listed together
        // below, as a real result would have it.
        status.outputs = {"transcript.json"};
        status.detail = row.detail;
        if (row.speakersReturned) {
            DiarizationFiles::save(turns("plain", 2, 5), h.outputs.path() / "diarization.json");
            status.outputs.push_back("diarization.json");
        }

        adapter.apply(h.job("plain"), manifest, h.outputs.path(), status, h.reports.callback(), {});
        EXPECT_EQ(TranscriptFiles::load(h.transcript("plain")), sent);
        const EpisodeRef episode = h.f.ref("plain");
        EXPECT_EQ(episode.transcriptState, TranscriptState::done);
        EXPECT_EQ(episode.diarizationState, row.expected);
        EXPECT_EQ(fs::exists(h.diarization("plain")), row.speakersReturned);
        if (row.speakersReturned) {
            EXPECT_EQ(DiarizationFiles::load(h.diarization("plain")).segments.size(), 5u);
        }
        EXPECT_EQ(episode.lastError, row.lastError);
        // The count is that of the two transcript segments; the five speaker turns of the first
        // row do not enter it.
        EXPECT_EQ(h.reports.list.back(), (Report{1.0, "2 segments from a remote"}));
    }
}

TEST(TranscribeRemoteAdapter, ANewerLocalFileWinsOverTheResultAndOverItsFailure) {
    AdapterHarness h;
    TranscribeSetup setup;
    const auto adapter = transcribeAdapter(h, setup);
    const auto manifest = *adapter.manifest(h.job("plain"), {});
    Transcript sent;
    sent.episodeKey = "plain";
    TranscriptFiles::save(sent, h.outputs.path() / "transcript.json");
    RemoteJobStatus status(manifest, manifest.createdAt);
    status.state = RemoteJobState::succeeded;
    status.outputs = {"transcript.json"};

    // A speaker turns file written meanwhile is no conflict when none came back.
    DiarizationFiles::save(turns("plain", 1, 1), h.diarization("plain"));
    // Must come before the next line writes the turns file, so that the file is newer than what
    // this manifest recorded.
    const auto other = *adapter.manifest(h.job("mpeg"), {});
    writeText(h.diarization("mpeg"), "{}");
    Transcript forMpeg = sent;
    forMpeg.episodeKey = "mpeg";
    TemporaryFolder mpegOutputs("velmarin-outputs-");
    TranscriptFiles::save(forMpeg, mpegOutputs.path() / "transcript.json");
    adapter.apply(h.job("mpeg"), other, mpegOutputs.path(), status, h.reports.callback(), {});
    EXPECT_EQ(h.f.ref("mpeg").transcriptState, TranscriptState::done);
    // The local turns stay untouched, since the job had none to put in their place.
    EXPECT_EQ(readText(h.diarization("mpeg")), "{}");

    // A transcript made here meanwhile stays; so does the episode's state.
    writeText(h.transcript("plain"), R"({"made":"here"})");
    EXPECT_EQ(
        failureOf([&] { adapter.apply(h.job("plain"), manifest, h.outputs.path(), status, h.reports.callback(), {}); }),
        conflictText);
    EXPECT_EQ(readText(h.transcript("plain")), R"({"made":"here"})");
    EXPECT_EQ(h.f.ref("plain").transcriptState, TranscriptState::none);
    // The manifest is the old one, from before the local transcript. A failure of that job says
    // nothing about the newer file, so the state stays none.
    adapter.recordFailure(h.job("plain"), manifest, "Studio: failed");
    EXPECT_EQ(h.f.ref("plain").transcriptState, TranscriptState::none);

    // Unchanged files: the failure is recorded.
    const auto fresh = *adapter.manifest(h.job("plain"), {});
    adapter.recordFailure(h.job("plain"), fresh, "Studio: failed");
    EXPECT_EQ(h.f.ref("plain").transcriptState, TranscriptState::failed);
    EXPECT_EQ(h.f.ref("plain").lastError, "Studio: failed");
}

TEST(TranscribeRemoteAdapter, KeptAudioGoesOnlyWhenThePodcastDoesNotKeepAudio) {
    for (const bool keep : {true, false}) {
        AdapterHarness h(keep);
        TranscribeSetup setup;
        const auto adapter = transcribeAdapter(h, setup);
        const fs::path kept = h.keepAudio("plain", "m4a");
        const auto manifest = *adapter.manifest(h.job("plain"), {});
        const auto inputs = adapter.inputs(h.job("plain"), manifest, h.reports.callback(), {});
        // A kept file is sent from where it lies and is not listed as temporary, whatever the
        // setting. Listing it would invite its removal before the transcript is safely stored.
        EXPECT_EQ(inputs, (RemoteInputs{{{"audio.m4a", kept}}, {}})) << keep;
        EXPECT_TRUE(h.reports.list.empty()) << "nothing to report for a kept file";

        Transcript sent;
        sent.episodeKey = "plain";
        TranscriptFiles::save(sent, h.outputs.path() / "transcript.json");
        RemoteJobStatus status(manifest, manifest.createdAt);
        status.state = RemoteJobState::succeeded;
        status.outputs = {"transcript.json"};
        adapter.apply(h.job("plain"), manifest, h.outputs.path(), status, h.reports.callback(), {});
        // Removal happens in apply, after a result has arrived. With keep false the file is gone
        // and the state is discarded; with keep true both stay as they were.
        EXPECT_EQ(fs::exists(kept), keep);
        EXPECT_EQ(h.f.ref("plain").audioState, keep ? AudioState::downloaded : AudioState::discarded);
        // A transcript without segments is still a success and is reported as one.
        EXPECT_EQ(h.reports.list.back(), (Report{1.0, "0 segments from a remote"}));
    }
}

// --- Episode audio as an input

TEST(AudioInputs, DownloadsAreKeptOrTemporaryAsThePodcastKeepsAudio) {
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "temporary");
        AdapterHarness h(keep);
        RemoteJobManifest manifest;
        // The input name is the one part of the manifest filled in here; the job supplies the
        // episode.
        manifest.inputs = {"audio.mp3"};
        const auto inputs = AudioInputs::audio(h.job("mpeg"), manifest, *h.f.library, h.f.downloader,
                                               h.reports.callback(), {}, h.f.volume);
        ASSERT_EQ(inputs.files.size(), 1u);
        EXPECT_EQ(inputs.files[0].name, "audio.mp3");
        EXPECT_EQ(inputs.files[0].url.extension(), ".mp3");
        EXPECT_EQ(readText(inputs.files[0].url), "mpeg audio");
        // Compares two truths: the download lies in the podcast's audio folder exactly when the
        // podcast keeps audio.
        EXPECT_EQ(inputs.files[0].url.parent_path() == h.folder().audioDirectory(), keep);
        // A download that is not kept is handed over as a temporary, so that the caller knows
        // which file to delete after sending. The episode's state then stays none, as the store
        // owns no file.
        EXPECT_EQ(inputs.temporaries, keep ? std::vector<fs::path>{} : std::vector<fs::path>{inputs.files[0].url});
        EXPECT_EQ(h.f.ref("mpeg").audioState, keep ? AudioState::downloaded : AudioState::none);
        // The first report has no fraction, as nothing is known about the progress yet.
        EXPECT_EQ(h.reports.list.front(), (Report{std::nullopt, "Downloading\u2026"}));
    }

    AdapterHarness h;
    RemoteJobManifest noAudio;
    // A manifest whose inputs name no audio file is refused before any network use; this harness
    // is new, so its server's request list starts empty.
    noAudio.inputs = {"transcript.json"};
    EXPECT_EQ(failureOf([&] {
                  AudioInputs::audio(h.job("mpeg"), noAudio, *h.f.library, h.f.downloader, h.reports.callback(), {},
                                     h.f.volume);
              }),
              "No audio input.");
    EXPECT_TRUE(h.f.server.requests().empty());
}

// --- Speaker finding

TEST(DiarizeRemoteAdapter, EpisodesWithSpeakersAreKeptHereUnlessForced) {
    AdapterHarness h;
    const DiarizationOptions options{3, 0.5, 0.4};
    DiarizeRemoteAdapter adapter(
        *h.f.library, h.f.downloader, [&] { return options; }, h.f.volume);

    // An empty result from manifest() means that the job stays on this computer; a value means
    // that it can leave.
    const auto manifest = adapter.manifest(h.job("plain"), {});
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->id, RemoteJobManifest::stableID(h.f.entry.id, "plain", RemoteJobKind::diarize));
    EXPECT_EQ(manifest->inputs, std::vector<std::string>{"audio.mp3"});
    ASSERT_TRUE(manifest->diarize);
    EXPECT_EQ(manifest->diarize->options, options);
    EXPECT_EQ(manifest->diarize->registry.version, 1);
    EXPECT_FALSE(manifest->transcribe || manifest->analyze);
    EXPECT_EQ(manifest->localRevisions.size(), 1u);
    EXPECT_TRUE(manifest->localRevisions.contains("diarization.json"));

    h.f.store->markDiarized("plain");
    EXPECT_TRUE(adapter.manifest(h.job("plain"), {})) << "done without its file";
    DiarizationFiles::save(turns("plain", 1, 1), h.diarization("plain"));
    // Mark and file together keep the job here. The check above had the mark alone, and that was
    // not enough.
    EXPECT_FALSE(adapter.manifest(h.job("plain"), {}));
    EXPECT_TRUE(adapter.manifest(h.job("plain", true), {}));

    // A file that cannot be read fails the call even for a job that would stay here.
    fs::remove(h.diarization("plain"));
    // A folder at the file's path exists but cannot be read as a file. The regular file has to be
    // removed first, or the folder could not be created. The message depends on the system, so the
    // test asks just for some failure.
    fs::create_directories(h.diarization("plain"));
    EXPECT_NE(failureOf([&] { adapter.manifest(h.job("plain"), {}); }), "");
}

TEST(DiarizeRemoteAdapter, StoresReturnedTurnsOnlyOverTheFileItLeft) {
    AdapterHarness h;
    DiarizeRemoteAdapter adapter(
        *h.f.library, h.f.downloader, [] { return DiarizationOptions{}; }, h.f.volume);
    const auto manifest = *adapter.manifest(h.job("plain"), {});
    DiarizationFiles::save(turns("plain", 3, 57), h.outputs.path() / "diarization.json");
    // No output is listed and no state is set, yet the turns are stored: this adapter goes by the
    // file in the results folder. The detail below, an error for a transcription, has no effect
    // either.
    RemoteJobStatus status(manifest, manifest.createdAt);
    status.detail = "Speakers not found: ignored here";

    // Taken while "mpeg" has no turns file, so the one written further down counts as newer.
    const auto second = *adapter.manifest(h.job("mpeg"), {});
    adapter.apply(h.job("plain"), manifest, h.outputs.path(), status, h.reports.callback(), {});
    EXPECT_EQ(DiarizationFiles::load(h.diarization("plain")).segments.size(), 57u);
    EXPECT_EQ(h.f.ref("plain").diarizationState, DiarizationState::done);
    EXPECT_EQ(h.reports.list.back(), (Report{1.0, "3 speakers \u00B7 57 turns"}));

    // Found here while the job was away: kept, and no failure is recorded over it.
    writeText(h.diarization("mpeg"), R"({"found":"here"})");
    EXPECT_EQ(
        failureOf([&] { adapter.apply(h.job("mpeg"), second, h.outputs.path(), status, h.reports.callback(), {}); }),
        conflictText);
    EXPECT_EQ(readText(h.diarization("mpeg")), R"({"found":"here"})");
    adapter.recordFailure(h.job("mpeg"), second, "Studio: failed");
    EXPECT_EQ(h.f.ref("mpeg").diarizationState, DiarizationState::none);
    // This overload gets no manifest, so it has no revisions to compare and records the failure
    // even over a local file. The call above, with the manifest, left the state alone.
    adapter.recordFailure(h.job("mpeg"), "Studio: failed");
    EXPECT_EQ(h.f.ref("mpeg").diarizationState, DiarizationState::failed);
}

// --- Analysis

struct AnalyzeSetupFake {
    // A member initializer has to be one expression, so a lambda called on the spot adjusts the
    // standard settings. With ollama as provider the job may leave; tests change the provider to
    // see it stay.
    AnalyzerConfig config = [] {
        auto config = AnalyzerConfig::standard("Night Shift");
        config.provider = LLMProviderKind::ollama;
        config.model = "llama3";
        return config;
    }();
    // Makes the settings lookup throw as if the podcast had been removed.
    bool gone = false;
    int asks = 0;
    std::vector<std::string> usage;
};

// Returns the settings as they are at the moment of each call, so changes to setup reach an
// adapter already built. As above, setup must outlive it.
AnalyzeRemoteAdapter analyzeAdapter(AdapterHarness& h, AnalyzeSetupFake& setup) {
    return AnalyzeRemoteAdapter(
        *h.f.library,
        [&setup](const Uuid&) {
            ++setup.asks;
            if (setup.gone) throw AnalyzeError::unknownPodcast();
            return std::pair<std::string, AnalyzerConfig>("Night Shift", setup.config);
        },
        [&setup](LLMProviderKind kind, const std::string& model, std::int64_t in, std::int64_t out) {
            // Folds each usage record into one string, such as "ollama llama3 12345/1500", so a
            // single comparison checks provider, model, both token counts and the number of
            // records.
            setup.usage.push_back(std::string(rawValue(kind)) + " " + model + " " + std::to_string(in) + "/" +
                                  std::to_string(out));
        });
}

TEST(AnalyzeRemoteAdapter, OnlyLocalModelServerSettingsLeave) {
    AdapterHarness h;
    AnalyzeSetupFake setup;
    const auto adapter = analyzeAdapter(h, setup);
    EXPECT_EQ(failureOf([&] { adapter.manifest(h.job("plain"), {}); }),
              "Transcribe the episode first; there is nothing to analyze.");
    EXPECT_EQ(setup.asks, 0) << "the transcript is looked for before the settings";
    // An empty JSON object will do, as the manifest needs the transcript to be there and does not
    // depend on its content.
    writeText(h.transcript("plain"), "{}");

    // Two separate answers have to agree: wantsRemote() says no, and manifest() gives nothing
    // instead of throwing.
    for (const auto provider : {LLMProviderKind::anthropic, LLMProviderKind::openAI, LLMProviderKind::manual}) {
        setup.config.provider = provider;
        EXPECT_FALSE(adapter.wantsRemote(h.job("plain"), {}));
        EXPECT_FALSE(adapter.manifest(h.job("plain"), {}));
    }
    setup.config.provider = LLMProviderKind::ollama;
    EXPECT_TRUE(adapter.wantsRemote(h.job("plain"), {}));
    setup.gone = true;
    // The exception from the lookup does not escape wantsRemote(); a podcast that cannot be found
    // simply has nothing to send.
    EXPECT_FALSE(adapter.wantsRemote(h.job("plain"), {}));
    setup.gone = false;

    auto dimensions = setup.config.dimensions;
    setup.config.dimensions.clear();
    EXPECT_EQ(failureOf([&] { adapter.manifest(h.job("plain"), {}); }),
              "The analyzer has no dimensions. Add some in the Analyzer tab.");
    // Put back because the manifest below needs dimensions and is compared with these settings.
    setup.config.dimensions = dimensions;

    const auto manifest = *adapter.manifest(h.job("plain"), {});
    EXPECT_EQ(manifest.id, RemoteJobManifest::stableID(h.f.entry.id, "plain", RemoteJobKind::analyze));
    ASSERT_TRUE(manifest.analyze);
    EXPECT_EQ(manifest.analyze->config, setup.config);
    EXPECT_EQ(manifest.analyze->episodeTitle, "Episode plain");
    EXPECT_EQ(manifest.analyze->podcastTitle, "Night Shift");
    EXPECT_EQ(manifest.localRevisions.size(), 1u);
    EXPECT_TRUE(manifest.localRevisions.contains("analysis.json"));
}

TEST(AnalyzeRemoteAdapter, SpeakerFilesGoWithTheTranscriptOnlyWhenSpeakersAreFound) {
    // The turns file goes along when the episode is marked done and the file exists; either alone
    // is not enough. The registry follows the turns: it exists in the first three rows too, but is
    // not sent without them.
    const struct {
        const char* name;
        bool markedDone;
        bool file;
        bool registry;
        std::vector<std::string> inputs;
    } rows[] = {
        {"transcript only", false, false, true, {"transcript.json"}},
        {"file without its mark", false, true, true, {"transcript.json"}},
        {"mark without its file", true, false, true, {"transcript.json"}},
        {"speakers without a registry", true, true, false, {"transcript.json", "diarization.json"}},
        {"speakers and registry", true, true, true, {"transcript.json", "diarization.json", "speakers.json"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        AdapterHarness h;
        AnalyzeSetupFake setup;
        const auto adapter = analyzeAdapter(h, setup);
        writeText(h.transcript("plain"), "{}");
        if (row.markedDone) h.f.store->markDiarized("plain");
        if (row.file) writeText(h.diarization("plain"), "{}");
        if (row.registry) writeText(SpeakerRegistry::url(h.folder()), "{}");
        const auto manifest = *adapter.manifest(h.job("plain"), {});
        EXPECT_EQ(manifest.inputs, row.inputs);
        const auto inputs = adapter.inputs(h.job("plain"), manifest, h.reports.callback(), {});
        std::vector<fs::path> expected{h.transcript("plain"), h.diarization("plain"), SpeakerRegistry::url(h.folder())};
        // The list above holds all three paths in sending order; cutting it to the row's length
        // leaves the expected ones. One input leaves the transcript, two add the speaker turns.
        expected.resize(row.inputs.size());
        ASSERT_EQ(inputs.files.size(), row.inputs.size());
        for (std::size_t i = 0; i < inputs.files.size(); ++i) {
            EXPECT_EQ(inputs.files[i].name, row.inputs[i]);
            EXPECT_EQ(inputs.files[i].url, expected[i]);
        }
        // These are the podcast's own files, so none may be marked for deletion after sending.
        EXPECT_TRUE(inputs.temporaries.empty());
    }
}

TEST(AnalyzeRemoteAdapter, StoresTheAnswerWithTheAliasesStoredWhenItArrives) {
    AdapterHarness h;
    AnalyzeSetupFake setup;
    const auto adapter = analyzeAdapter(h, setup);
    writeText(h.transcript("plain"), "{}");
    const auto manifest = *adapter.manifest(h.job("plain"), {});

    // Renamed here while the job was away.
    auto current = AnalyzerConfig::standard("Night Shift");
    // The alias is saved in the podcast's folder but is missing from setup.config, which the
    // manifest was made from. If it shows up in the result, apply must have read the stored
    // settings.
    current.addAlias("topics", {"AI"}, "Machine learning");
    current.save(h.folder().analyzerPath());

    Analysis answer;
    answer.episodeKey = "plain";
    answer.provider = LLMProviderKind::ollama;
    answer.model = "llama3";
    answer.promptFingerprint = "sent-settings";
    answer.inputTokens = 12345;
    answer.outputTokens = 1500;
    answer.values = {{"topics", {"AI", "Cooking"}}};
    AnalysisFiles::save(answer, h.outputs.path() / "analysis.json");
    RemoteJobStatus status(manifest, manifest.createdAt);

    adapter.apply(h.job("plain"), manifest, h.outputs.path(), status, h.reports.callback(), {});
    const Analysis stored = AnalysisFiles::load(h.analysis("plain"));
    // "AI" becomes "Machine learning" through the alias; "Cooking" has none and stays as it is.
    EXPECT_EQ(stored.valuesFor("topics"), (std::vector<std::string>{"Machine learning", "Cooking"}));
    // The fingerprint still names the settings that were sent, although the aliases came from
    // newer ones.
    EXPECT_EQ(stored.promptFingerprint, "sent-settings");
    EXPECT_EQ(h.f.ref("plain").analysisState, AnalysisState::done);
    EXPECT_EQ(setup.usage, std::vector<std::string>{"ollama llama3 12345/1500"});
    // The report shortens the counts, 12345 to 12k and 1500 to 1.5k, while the usage record above
    // keeps the exact numbers.
    EXPECT_EQ(h.reports.list.back(), (Report{1.0, "12k in / 1.5k out"}));

    // An analysis written here since the manifest was made stays.
    writeText(h.analysis("plain"), R"({"made":"here"})");
    EXPECT_EQ(
        failureOf([&] { adapter.apply(h.job("plain"), manifest, h.outputs.path(), status, h.reports.callback(), {}); }),
        conflictText);
    EXPECT_EQ(readText(h.analysis("plain")), R"({"made":"here"})");
    adapter.recordFailure(h.job("plain"), manifest, "Studio: failed");
    // The state done comes from the first apply; neither the refused second one nor the late
    // failure takes it back.
    EXPECT_EQ(h.f.ref("plain").analysisState, AnalysisState::done);
}

}  // namespace
}  // namespace velmarin
