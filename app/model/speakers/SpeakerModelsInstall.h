#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace velmarin {
class Diarizing;
}

namespace velmarin::app {

// Where an installation of the speaker models is.
struct SpeakerModelsProgress {
    enum class Step { listing, downloading, converting, checking };
    Step step = Step::listing;
    double fraction = 0;  // 0…1 of the whole installation
    std::int64_t doneBytes = 0;
    std::int64_t totalBytes = 0;
    // While a file's transfer is tried again: the try (2 and up) of how many; 0 otherwise.
    int attempt = 0;
    int attempts = 0;
    bool operator==(const SpeakerModelsProgress&) const = default;
};

// "Downloading… 12.3 MB of 32.6 MB", "Converting for this computer…",
// "Trying again (2 of 4)… 12.3 MB of 32.6 MB", "Trying a last time (4 of 4)…".
std::string speakerModelsProgressText(const SpeakerModelsProgress& progress);

// What the row says of models in `folder` that are there but not installed:
// `problem` as a model store check or a failed run gave it, with what to do.
std::string speakerModelsDamageText(const std::filesystem::path& folder, const std::string& problem);

// What a failed installation says to the person, with what to do about it;
// `modelsInstalled`: whether working models stay in place, which it then says.
std::string speakerModelsFailureText(const std::exception_ptr& error, bool modelsInstalled);
// Whether the model hub refused the installation (no token, a wrong one, or
// conditions not accepted).
bool isAccessRefusal(const std::exception_ptr& error);

// Shown under the row: where the weights come from and that they were converted.
inline constexpr const char* speakerModelsCredit =
    "From pyannote/speaker-diarization-community-1 on the model hub (CC BY 4.0): segmentation and packaging by "
    "pyannote, speaker embedding by WeSpeaker trained on VoxCeleb, PLDA by BUT Speech@FIT. The files are converted "
    "on this computer into Velmarin's own model format.";

// Installs the speaker models into `folder` (the speaker-model folder):
// downloaded from the model hub, or converted from `fromFolder` when someone
// fetched the files by hand. Throws what went wrong; the installed folder is
// replaced only by a converted one that loads. Blocks.
using SpeakerModelsInstaller =
    std::function<void(const std::filesystem::path& folder, const std::optional<std::filesystem::path>& fromFolder,
                       const std::function<void(const SpeakerModelsProgress&)>& progress, std::stop_token stop)>;

// The program's installer: the model store's, then the diarizer drops the
// models it holds so that the next run loads the new ones.
SpeakerModelsInstaller speakerModelsInstaller(std::shared_ptr<Diarizing> diarizer);

}  // namespace velmarin::app
