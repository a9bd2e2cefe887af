#pragma once

// Qt-free rules of the Settings window: which state a row is in, which texts
// it shows and which of its buttons may be pressed.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/ProviderLog.h"
#include "library/AppPaths.h"
#include "remote/RemoteCredentials.h"
#include "transcription/WhisperModelCatalog.h"
#include "transcription/WhisperModelManager.h"

namespace velmarin {
class UserDefaults;
}

namespace velmarin::app::SettingsRules {

// ---- Whisper models ----------------------------------------------------

struct PickerEntry {
    std::string label;  // "large-v3-turbo · 1.6 GB"
    std::string value;  // the file name; empty for "None installed"
};
// "None installed" (value empty) while nothing is installed, else one entry
// per installed model in the given order.
std::vector<PickerEntry> whisperPickerEntries(const std::vector<InstalledWhisperModel>& installed);

// One catalogue row. Exactly one case holds; a running transfer wins over an
// installed file of the same name.
struct CatalogRow {
    enum class Case { transferring, installed, notInstalled };
    enum class Use { installedLabel, inUse, useButton };

    Case state = Case::notInstalled;
    // transferring
    std::optional<double> fraction;  // none: indeterminate
    std::string detail;
    // installed
    std::int64_t bytes = 0;  // of the file found, not the catalogue's guess
    Use use = Use::installedLabel;
    // not installed
    std::string downloadTitle;  // "Download 1.6 GB"
    bool prominent = false;
};
CatalogRow catalogRow(const WhisperModelInfo& info, bool offersUse,
                      const std::map<std::string, WhisperModelManager::Transfer>& transfers,
                      const std::vector<InstalledWhisperModel>& installed,
                      const std::optional<InstalledWhisperModel>& selected);

// ---- Speakers ------------------------------------------------------------

// The voice-matching slider's bounds and step (cosine distance).
inline constexpr double thresholdMinimum = 0.1;
inline constexpr double thresholdMaximum = 0.6;
inline constexpr double thresholdStep = 0.05;
// A slider position held to the bounds and snapped to the step.
double sliderThreshold(double value);
// "0.30"
std::string thresholdText(double threshold);

struct SpeakerModelsRow {
    enum class Case { downloading, installed, notInstalled };
    Case state = Case::notInstalled;
    std::string sizeText;       // installed: the folder's size
    std::string downloadTitle;  // not installed: "Download 33 MB"
};
// `downloadBytes`: the size announced before the models are downloaded.
SpeakerModelsRow speakerModelsRow(bool installing, bool installed, std::int64_t bytes, std::int64_t downloadBytes);

// ---- Storage -------------------------------------------------------------

struct StorageRow {
    std::string rootPath;  // plain path of the folder new podcasts go into
    bool chooseEnabled = true;
    std::string chooseHelp;
    bool showsReset = false;           // a folder of the user's is in force
    bool showsMissingWarning = false;  // and nothing is at its path now
};
// `exists` tells whether anything (file or folder) is at a path.
StorageRow storageRow(const UserDefaults& defaults, const Environment& environment,
                      const std::function<bool(const std::filesystem::path&)>& exists);

// ---- Secrets and tokens -----------------------------------------------

// A draft may be saved once something other than blanks and tabs is typed and
// no save runs.
bool canSave(std::string_view draft, bool saving = false);
// "Replace…" once something is stored, else `empty`.
std::string secretPlaceholder(bool stored, std::string_view empty);
// The shared secret is all that stands between other computers and the work
// done here: a draft shorter than this (in characters, blanks at either end
// left out) can't be saved.
inline constexpr std::size_t minimumSharedSecretLength = velmarin::minimumSharedSecretLength;
// Why a typed shared secret can't be saved; empty when it can (or when
// nothing is typed yet).
std::string sharedSecretProblem(std::string_view draft);
// What the row says of a saved secret too short to serve (one saved before
// the length rule); empty when none is saved or it is long enough.
std::string savedSecretProblem(const std::optional<std::string>& saved);

// Why a typed name on the network can't be applied; empty when it can.
// Service discovery refuses a blank name and one over 63 bytes of UTF-8.
std::string networkNameProblem(std::string_view draft);

// The port a typed text names: digits only, 1 to 65535; none for anything
// else, letters included, so that a typo is refused rather than read as
// the digits around it.
std::optional<std::uint16_t> typedPort(std::string_view draft);

// The form of a sharing-site token, for the token field's placeholder.
inline constexpr std::string_view sharingTokenPlaceholder = "vsx_…";

// ---- Sites ----------------------------------------------------------------

bool canAddSite(std::string_view address, std::string_view token, bool adding);

// ---- Network status -----------------------------------------------------

enum class Tone { secondary, red, orange };

struct NetworkJob {
    std::string kindLabel;  // "Find speakers"
    std::string title;
    std::string podcastTitle;
    std::string controllerName;  // empty when the job names none
    std::string percentText;     // empty without a known progress
    std::string detail;
};

struct NetworkStatusInput {
    std::string lastError;  // empty: none
    bool stopping = false;
    bool isServing = false;
    std::optional<NetworkJob> job;
    enum class Announcement { pending, visible, notVisible } announcement = Announcement::pending;
    std::string announcementMessage;
    std::optional<int> port;  // of the running session
    bool acceptJobs = false;
};

struct NetworkStatusLine {
    enum class Case { error, stopping, job, notVisible, listening, starting, off };
    Case state = Case::off;
    std::string text;  // first line
    Tone tone = Tone::secondary;
    std::string detail;  // second line of the job and not-visible blocks, else empty
};
NetworkStatusLine networkStatusLine(const NetworkStatusInput& input);

// ---- Provider log -------------------------------------------------------

struct ProviderLogRow {
    std::string headline;  // "{time} ago · {summary}", or the empty-log text
    std::string context;   // "{episode} · {action}" or the action; empty without entries
    bool copyEnabled = false;
    bool revealEnabled = false;
};
ProviderLogRow providerLogRow(const std::vector<ProviderLog::Entry>& recent, bool fileExists,
                              std::chrono::system_clock::time_point now);
// "12 seconds", "1 minute", "3 hours", "2 days"; never negative.
std::string elapsedText(std::chrono::system_clock::duration elapsed);

}  // namespace velmarin::app::SettingsRules
