/*
 * Runs a received job in its folder on the worker. `live` fills in missing services and returns an
 * executor that picks `transcribe`, `diarize` or `analyze` by the manifest's kind. Each of these
 * checks that its settings are present, reads its input files from the job folder, runs the
 * matching pipeline step and saves the result under a fixed name in the same folder. The returned
 * result lists those file names, with a note where part of the work failed; other failures leave
 * as exceptions.
 */
#include "remote/RemoteJobExecutor.h"

#include <unistd.h>

#include <algorithm>

#include "analysis/APIKeys.h"
#include "analysis/Analysis.h"
#include "analysis/AnalysisStep.h"
#include "analysis/LLMRetry.h"
#include "pipeline/AudioFiles.h"
#include "pipeline/DiarizationStep.h"
#include "pipeline/TranscriptionStep.h"
#include "speakers/DiarizationFiles.h"
#include "support/Clock.h"
#include "support/PlainFileName.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin {

namespace fs = std::filesystem;

namespace {

// Upper limit for the transcription's thread count, however many processors the machine has.
constexpr int maximumThreads = 8;

// A name from the sender that must stay one entry of its folder; the sender may be
// on a system where a backslash separates folders too.
bool isSenderFileName(const std::string& name) { return isPlainFileName(name) && name.find('\\') == std::string::npos; }

// The check comes before the join because `folder / name` would drop the folder altogether for an
// absolute name. "a.wav" becomes an entry of the folder, while a name such as "a\b.wav" throws.
fs::path audioFile(const fs::path& folder, const std::string& name) {
    if (!isSenderFileName(name)) throw RemoteNodeError::badManifest("Bad input name \u201C" + name + "\u201D.");
    return folder / name;
}

RemoteJobResult transcribe(const RemoteJobServices& services, const RemoteJobManifest& manifest, const fs::path& folder,
                           const RemoteProgress& progress, std::stop_token stop) {
    const auto audio = manifest.audioInput();
    if (!manifest.transcribe || !audio) throw RemoteNodeError::badManifest("No transcription settings.");
    const auto& settings = *manifest.transcribe;
    // The model is named by the sender: it may only name a file of the models folder.
    if (!isSenderFileName(settings.modelFileName)) throw TranscribeError::modelLoadFailed(settings.modelFileName);

    // Stays empty unless the sender asked for speakers along with the transcript. Without a
    // registry in the settings, the request carries an empty one, so speakers are still told apart
    // but there are no known ones to match.
    std::optional<DiarizationRequest> request;
    if (settings.diarizeAfter) {
        request = DiarizationRequest{services.diarizer, settings.diarization,
                                     settings.registry.value_or(SpeakerRegistry{})};
    }
    TranscriptionStep::Input input;
    input.audioPath = audioFile(folder, *audio);
    input.episodeKey = manifest.episodeKey;
    input.episodeTitle = manifest.title;
    input.publishedAt = manifest.publishedAt;
    input.modelPath = services.modelsDirectory / settings.modelFileName;
    // The clamp turns 16 processors into 8 threads, 4 into 4, and a reported 0 into 1.
    input.options = {settings.language, std::clamp(services.activeProcessorCount(), 1, maximumThreads),
                     settings.initialPrompt};
    input.diarization = std::move(request);

    const auto output = TranscriptionStep::run(input, *services.transcriber, progress, stop, services.decode);
    TranscriptFiles::save(output.transcript, folder / RemoteJobManifest::transcriptFile);
    if (output.diarization) {
        DiarizationFiles::save(*output.diarization, folder / RemoteJobManifest::diarizationFile);
        return {{std::string(RemoteJobManifest::transcriptFile), std::string(RemoteJobManifest::diarizationFile)},
                std::nullopt};
    }
    // Failing to find the speakers does not fail the job: the transcript is already saved and is
    // returned alone, with the reason as a note. When no speakers were asked for and no error is
    // set, the note stays empty.
    std::optional<std::string> note;
    if (output.diarizationError) note = "Speakers not found: " + *output.diarizationError;
    return {{std::string(RemoteJobManifest::transcriptFile)}, note};
}

RemoteJobResult diarize(const RemoteJobServices& services, const RemoteJobManifest& manifest, const fs::path& folder,
                        const RemoteProgress& progress, std::stop_token stop) {
    const auto audio = manifest.audioInput();
    if (!manifest.diarize || !audio) throw RemoteNodeError::badManifest("No diarization settings.");
    const auto& settings = *manifest.diarize;
    // The registry is passed on as the optional it is, unlike in `transcribe`, which replaces a
    // missing one with an empty registry.
    const auto diarization = DiarizationStep::run(audioFile(folder, *audio), manifest.episodeKey, settings.options,
                                                  settings.registry, *services.diarizer, progress, stop,
                                                  services.decode);
    DiarizationFiles::save(diarization, folder / RemoteJobManifest::diarizationFile);
    return {{std::string(RemoteJobManifest::diarizationFile)}, std::nullopt};
}

// Needs no audio: it works from the transcript, which must lie in the folder under its fixed name.
// Title and publishing date come from the analysis settings here, whereas `transcribe` takes them
// from the manifest itself.
RemoteJobResult analyze(const RemoteJobServices& services, const RemoteJobManifest& manifest, const fs::path& folder,
                        const RemoteProgress& progress, std::stop_token stop) {
    if (!manifest.analyze) throw RemoteNodeError::badManifest("No analysis settings.");
    const auto& settings = *manifest.analyze;

    EpisodeStepInput input;
    input.config = settings.config;
    input.podcastTitle = settings.podcastTitle;
    input.episodeKey = manifest.episodeKey;
    input.episodeTitle = settings.episodeTitle;
    input.publishedAt = settings.publishedAt;
    input.showNotes = settings.showNotes;
    input.transcript = TranscriptFiles::load(folder / RemoteJobManifest::transcriptFile);
    // The file on disk decides for the speaker turns, the manifest for the registry.
    const auto diarizationPath = folder / RemoteJobManifest::diarizationFile;
    // Speaker turns are optional; without the file the analysis runs on the transcript alone.
    if (fs::exists(diarizationPath)) input.diarization = DiarizationFiles::load(diarizationPath);
    const auto& inputs = manifest.inputs;
    // A speakers file that lies in the folder but is not listed in the inputs is ignored; one that
    // is listed is read without first testing that it exists.
    if (std::find(inputs.begin(), inputs.end(), RemoteJobManifest::speakersFile) != inputs.end()) {
        input.registry = SpeakerRegistry::read(folder / RemoteJobManifest::speakersFile);
    }

    const auto provider = services.provider(settings.config.provider);
    const EpisodeStepEnvironment environment{*services.sleeper, *services.clock};
    const auto analysis = AnalysisStep::run(input, *provider, LLMRetry::defaultRetryDelays, services.incidents,
                                            progress, environment, stop);
    AnalysisFiles::save(analysis, folder / RemoteJobManifest::analysisFile);
    return {{std::string(RemoteJobManifest::analysisFile)}, std::nullopt};
}

// The payload's meaning depends on the case: the whole message for `badManifest`, a name that
// opens the sentence for `declined` and `handedBack`, and unused for `quitWhileRunning`.
std::string nodeErrorText(RemoteNodeError::Case errorCase, const std::string& payload) {
    switch (errorCase) {
    case RemoteNodeError::Case::badManifest: return payload;
    case RemoteNodeError::Case::declined: return payload + " declined the job";
    case RemoteNodeError::Case::quitWhileRunning: return "Velmarin quit before the job finished.";
    case RemoteNodeError::Case::handedBack: return payload + " stopped serving before the job finished";
    }
    return payload;
}

}  // namespace

// The base class is initialised before the members, so the message is built from `payload` before
// it is moved into `payload_`.
RemoteNodeError::RemoteNodeError(Case errorCase, std::string payload)
    : std::runtime_error(nodeErrorText(errorCase, payload)), case_(errorCase), payload_(std::move(payload)) {}

// The returned function shares ownership of all three objects, so it may outlive the caller's own
// pointers. `defaults` is dereferenced on each call and must not be null. The provider is asked
// for anew each time, so nothing is cached here between jobs.
std::function<std::shared_ptr<const LLMProvider>(LLMProviderKind)> RemoteJobServices::keychainProvider(
    std::shared_ptr<const APIKeys> keys, std::shared_ptr<const HttpClient> http,
    std::shared_ptr<const UserDefaults> defaults) {
    return [keys = std::move(keys), http = std::move(http), defaults = std::move(defaults)](LLMProviderKind kind) {
        return keys->provider(kind, std::nullopt, http, *defaults);
    };
}

// Supplies just the sleeper, the clock and the processor count. The transcriber, the diarizer and
// the provider function have no default here and must be set by the caller, since the job
// functions use them without a test.
RemoteJobExecutor RemoteJobExecutor::live(RemoteJobServices services) {
    if (!services.sleeper) services.sleeper = std::make_shared<SystemSleeper>();
    if (!services.clock) services.clock = std::make_shared<SystemClock>();
    if (!services.activeProcessorCount) {
        // `sysconf` returns -1 when it cannot tell, which the maximum turns into 1.
        services.activeProcessorCount = [] { return static_cast<int>(std::max(sysconf(_SC_NPROCESSORS_ONLN), 1L)); };
    }
    // Made constant once the defaults are in, then held by the closure: copies of the executor
    // share one set of services, which lives as long as the last copy.
    auto shared = std::make_shared<const RemoteJobServices>(std::move(services));
    return {[shared](const RemoteJobManifest& manifest, const fs::path& folder, const RemoteProgress& progress,
                     std::stop_token stop) -> RemoteJobResult {
        switch (manifest.kind) {
        case RemoteJobKind::transcribe: return transcribe(*shared, manifest, folder, progress, stop);
        case RemoteJobKind::diarize: return diarize(*shared, manifest, folder, progress, stop);
        case RemoteJobKind::analyze: return analyze(*shared, manifest, folder, progress, stop);
        }
        // Reached only when `kind` holds a value outside the cases above.
        throw RemoteNodeError::badManifest("Unknown job kind.");
    }};
}

}  // namespace velmarin
