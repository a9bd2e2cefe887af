#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "analysis/LLMProvider.h"
#include "analysis/LLMProviderKind.h"
#include "analysis/LLMRetry.h"
#include "pipeline/StepProgress.h"
#include "remote/RemoteJobManifest.h"

namespace velmarin {

class APIKeys;
class Clock;
class Diarizing;
class HttpClient;
class Sleeper;
class Transcribing;
class UserDefaults;

// What a finished job produced: the output files it wrote into its folder, in
// the order written, and a remark shown as the finished job's detail.
struct RemoteJobResult {
    std::vector<std::string> outputs;
    std::optional<std::string> note;

    bool operator==(const RemoteJobResult&) const = default;
};

// The errors of the worker side; what() is the text the sender shows.
class RemoteNodeError : public std::runtime_error {
public:
    enum class Case { badManifest, declined, quitWhileRunning, handedBack };

    static RemoteNodeError badManifest(std::string text) { return RemoteNodeError(Case::badManifest, std::move(text)); }
    // `name` is the declining computer's announced name.
    static RemoteNodeError declined(const std::string& name) { return RemoteNodeError(Case::declined, name); }
    static RemoteNodeError quitWhileRunning() { return RemoteNodeError(Case::quitWhileRunning, {}); }
    // `name` is the announced name of the computer that stopped serving.
    static RemoteNodeError handedBack(const std::string& name) { return RemoteNodeError(Case::handedBack, name); }

    Case errorCase() const noexcept { return case_; }
    const std::string& payload() const noexcept { return payload_; }
    friend bool operator==(const RemoteNodeError& a, const RemoteNodeError& b) noexcept {
        return a.case_ == b.case_ && a.payload_ == b.payload_;
    }

private:
    RemoteNodeError(Case errorCase, std::string payload);
    Case case_;
    std::string payload_;
};

// Progress of a running job: a fraction from 0 to 1 and a detail, each absent
// when unchanged. Called from any thread, any number of times.
using RemoteProgress = StepReport;

// What a worker's job node needs to run the engines of this computer.
struct RemoteJobServices {
    std::shared_ptr<Transcribing> transcriber;
    std::shared_ptr<Diarizing> diarizer;
    std::filesystem::path modelsDirectory;  // the whisper model files
    // The client of a provider kind; thread-safe. Throws when it cannot be made.
    std::function<std::shared_ptr<const LLMProvider>(LLMProviderKind)> provider;
    LLMRetry::Incidents incidents;       // thread-safe
    std::shared_ptr<Sleeper> sleeper;    // waits between language-model retries; the system's when none
    std::shared_ptr<const Clock> clock;  // the system's when none
    // Processor cores in use; the system's count when none.
    std::function<int()> activeProcessorCount;
    AudioDecoding decode = StepProgress::decodeWholeFile;

    // Clients made from the keychain's keys, with no Ollama endpoint of the
    // user's.
    static std::function<std::shared_ptr<const LLMProvider>(LLMProviderKind)> keychainProvider(
        std::shared_ptr<const APIKeys> keys, std::shared_ptr<const HttpClient> http,
        std::shared_ptr<const UserDefaults> defaults);
};

// Runs one accepted job with this computer's engines and writes its outputs
// into the job folder. Holds one function so the node depends on no engine.
struct RemoteJobExecutor {
    // The manifest, the job folder holding every input, the progress callback
    // and the stop token. Any thread; throws the job's failure, or
    // CancellationError when stopped.
    using Run = std::function<RemoteJobResult(const RemoteJobManifest&, const std::filesystem::path& folder,
                                              const RemoteProgress&, std::stop_token)>;
    Run run;

    // Transcribe, diarize and analyze jobs through the steps local work uses.
    static RemoteJobExecutor live(RemoteJobServices services);
};

}  // namespace velmarin
