/*
 * Works out what each settings row shows from values the caller passes in, and returns plain
 * structs or strings. The current time and the test for a path's existence are passed in too, so
 * these rules read no clock and storageRow does no file check of its own. The secret checks trim a
 * draft before judging it, and networkStatusLine builds its detail from appendPart and
 * withoutOwnPercent. Nothing is remembered between calls.
 */
#include "rules/SettingsRules.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "remote/RemoteHost.h"
#include "support/ByteCountFormatter.h"
#include "support/PointDecimal.h"
#include "support/Text.h"

namespace velmarin::app::SettingsRules {

namespace {

constexpr std::string_view separator = " · ";

// Skipping empty parts here lets callers append without checking: "for Studio", "" and "84%" give
// "for Studio · 84%", with no doubled separator.
void appendPart(std::string& line, std::string_view part) {
    if (part.empty()) return;
    if (!line.empty()) line.append(separator);
    line.append(part);
}

// A detail's own trailing percentage ("Finding speakers in 5:00 · 84%",
// "Decoding audio 45%") measures one step; the line shows the job's instead.
std::string_view withoutOwnPercent(std::string_view detail) {
    if (!detail.ends_with('%')) return detail;
    std::size_t start = detail.size() - 1;
    // Walks back from the percent sign over digits and points. The cast is needed because isdigit
    // is undefined for negative values, and bytes of non-ASCII text can be negative as plain char.
    while (start > 0 && (std::isdigit(static_cast<unsigned char>(detail[start - 1])) != 0 || detail[start - 1] == '.'))
        --start;
    // A percent sign with no number before it is ordinary text and stays.
    if (start == detail.size() - 1) return detail;
    auto rest = detail.substr(0, start);
    // Must be tested before the single blank, since the separator ends in a blank too; the other
    // order would leave a dangling dot. "Finding speakers in 5:00 · 84%" becomes "Finding speakers
    // in 5:00".
    if (rest.ends_with(separator)) return rest.substr(0, rest.size() - separator.size());
    if (rest.ends_with(' ')) return rest.substr(0, rest.size() - 1);
    // A detail that was nothing but a percentage becomes empty. Digits joined to a word, as in
    // "x45%", are not a separate percentage, so the whole detail is kept.
    return rest.empty() ? rest : detail;
}

}  // namespace

std::vector<PickerEntry> whisperPickerEntries(const std::vector<InstalledWhisperModel>& installed) {
    std::vector<PickerEntry> entries;
    if (installed.empty()) entries.push_back({"None installed", ""});
    for (const auto& model : installed) {
        entries.push_back(
            {model.displayName() + std::string(separator) + formatByteCount(model.bytes), model.fileName});
    }
    return entries;
}

CatalogRow catalogRow(const WhisperModelInfo& info, bool offersUse,
                      const std::map<std::string, WhisperModelManager::Transfer>& transfers,
                      const std::vector<InstalledWhisperModel>& installed,
                      const std::optional<InstalledWhisperModel>& selected) {
    CatalogRow row;
    const auto fileName = info.fileName();
    // Looked up before the installed files, and returns at once, so the installed and download
    // fields keep their defaults during a transfer.
    if (const auto transfer = transfers.find(fileName); transfer != transfers.end()) {
        row.state = CatalogRow::Case::transferring;
        row.fraction = transfer->second.fraction;
        row.detail = transfer->second.detail;
        return row;
    }
    const auto file = std::ranges::find(installed, fileName, &InstalledWhisperModel::fileName);
    if (file != installed.end()) {
        row.state = CatalogRow::Case::installed;
        row.bytes = file->bytes;
        if (offersUse) {
            // With no model selected, or another one selected, the row offers the button. When
            // offersUse is false the row keeps the plain installed label.
            row.use = selected && selected->fileName == fileName ? CatalogRow::Use::inUse : CatalogRow::Use::useButton;
        }
        return row;
    }
    row.state = CatalogRow::Case::notInstalled;
    row.downloadTitle = "Download " + formatByteCount(info.approximateBytes);
    // Stands out only while no model at all is installed, and then only on the recommended one.
    row.prominent = offersUse && installed.empty() && info.name == WhisperModelCatalog::recommendedName;
    return row;
}

double sliderThreshold(double value) {
    // Clamping would let NaN through. Infinities also end at the minimum, even the positive one,
    // instead of at the nearest bound.
    if (!std::isfinite(value)) return thresholdMinimum;
    const double held = std::clamp(value, thresholdMinimum, thresholdMaximum);
    // Steps are counted from the minimum, not from zero: 0.37 lies 5.4 steps above 0.1, which
    // rounds to 5 and gives 0.35.
    const double steps = std::round((held - thresholdMinimum) / thresholdStep);
    // Rounded to hundredths so that 0.35 is stored as 0.35, not 0.35000000000000003.
    return std::round((thresholdMinimum + steps * thresholdStep) * 100.0) / 100.0;
}

std::string thresholdText(double threshold) { return fixedDecimal(threshold, 2); }

SpeakerModelsRow speakerModelsRow(bool installing, bool installed, std::int64_t bytes, std::int64_t downloadBytes) {
    SpeakerModelsRow row;
    // A running download wins over models already installed, so no size is shown while it lasts.
    if (installing) {
        row.state = SpeakerModelsRow::Case::downloading;
    } else if (installed) {
        row.state = SpeakerModelsRow::Case::installed;
        row.sizeText = formatByteCount(bytes);
    } else {
        row.state = SpeakerModelsRow::Case::notInstalled;
    }
    // Set in every state; the state tells whether it applies.
    row.downloadTitle = "Download " + formatByteCount(downloadBytes);
    return row;
}

StorageRow storageRow(const UserDefaults& defaults, const Environment& environment,
                      const std::function<bool(const std::filesystem::path&)>& exists) {
    StorageRow row;
    const bool relocated = AppPaths::isRelocated(environment);
    row.rootPath = AppPaths::plainPath(AppPaths::defaultPodcastsRoot(defaults, environment));
    // When the environment relocates the app, a choice made here is blocked, and the help text
    // says why.
    row.chooseEnabled = !relocated;
    row.chooseHelp = relocated ? "VELMARIN_HOME names the folder for this run."
                               : "Choose the folder new podcasts go into";
    const auto chosen = AppPaths::chosenPodcastsRoot(defaults, environment);
    row.showsReset = chosen.has_value();
    // The callback runs only if a folder was chosen, so a missing default folder raises no
    // warning.
    row.showsMissingWarning = chosen && !exists(*chosen);
    return row;
}

bool canSave(std::string_view draft, bool saving) { return !saving && !text::trimmedHorizontallyView(draft).empty(); }

std::string secretPlaceholder(bool stored, std::string_view empty) {
    return stored ? std::string("Replace…") : std::string(empty);
}

std::string sharedSecretProblem(std::string_view draft) {
    const auto typed = text::trimmedHorizontallyView(draft);
    // Length is counted in graphemes after trimming, so blanks at the ends don't help to reach the
    // minimum. An empty draft reports no problem; canSave is what refuses it.
    if (typed.empty() || text::graphemeCount(typed) >= minimumSharedSecretLength) return {};
    return "Use at least " + std::to_string(minimumSharedSecretLength) +
           " characters, so that other computers can't guess the secret.";
}

std::string networkNameProblem(std::string_view draft) {
    if (RemoteHost::isUsableName(draft)) return {};
    // The size is in bytes, the same unit as the limit, so a name can be too long with fewer
    // characters than the number shown.
    if (draft.size() > RemoteHost::maximumNameBytes) {
        return "Use a shorter name: service discovery takes at most " + std::to_string(RemoteHost::maximumNameBytes) +
               " bytes (an accented letter counts as two, many other characters as three).";
    }
    return "Enter a name: other computers find this one by it.";
}

std::optional<std::uint16_t> typedPort(std::string_view draft) {
    if (draft.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : draft) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + std::uint32_t(c - '0');
        // Checking after each digit also prevents overflow: the value never exceeds 65535 * 10 + 9
        // before it is refused, however long the text is.
        if (value > 65535) return std::nullopt;
    }
    // Refuses "0" and "000". Leading zeros are otherwise accepted, so "0080" gives 80.
    if (value < 1) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

std::string savedSecretProblem(const std::optional<std::string>& saved) {
    if (!saved || isLongEnoughSecret(*saved)) return {};
    return "The saved shared secret is shorter than " + std::to_string(minimumSharedSecretLength) +
           " characters, so this computer accepts no jobs and other computers refuse the work it sends. Save a "
           "longer one here, the same on every computer.";
}

bool canAddSite(std::string_view address, std::string_view token, bool adding) {
    return !adding && !text::trimmedHorizontallyView(address).empty() && !text::trimmedHorizontallyView(token).empty();
}

// The order of the tests is the order of importance. An error hides everything else, stopping
// hides a job still running, and a job hides a visibility problem. Accepting jobs without serving
// yet reads as starting, and off is what remains.
NetworkStatusLine networkStatusLine(const NetworkStatusInput& input) {
    using Case = NetworkStatusLine::Case;
    using Announcement = NetworkStatusInput::Announcement;
    NetworkStatusLine line;
    // The question mark stands in when a serving session has no port to report.
    const std::string port = input.port ? std::to_string(*input.port) : "?";
    if (!input.lastError.empty()) {
        line.state = Case::error;
        line.text = input.lastError;
        line.tone = Tone::red;
    } else if (input.stopping) {
        line.state = Case::stopping;
        line.text = "Stopping…";
    } else if (input.isServing && input.job) {
        const auto& job = *input.job;
        line.state = Case::job;
        line.text = job.kindLabel + ": " + job.title;
        if (!job.controllerName.empty()) appendPart(line.detail, "for " + job.controllerName);
        appendPart(line.detail, job.podcastTitle);
        appendPart(line.detail, job.percentText);
        // With a job percentage on the line, the step's own is cut so that two numbers don't
        // compete: "40%" and "Decoding audio 45%" give "40% · Decoding audio". Without one, the
        // step's percentage is the only measure and stays.
        appendPart(line.detail, job.percentText.empty() ? std::string_view(job.detail) : withoutOwnPercent(job.detail));
    } else if (input.isServing && input.announcement == Announcement::notVisible &&
               !input.announcementMessage.empty()) {
        line.state = Case::notVisible;
        line.text = "Listening on port " + port + ", but other Velmarins cannot see this one.";
        line.tone = Tone::orange;
        line.detail = input.announcementMessage;
    } else if (input.isServing && input.announcement == Announcement::visible) {
        line.state = Case::listening;
        line.text = "Listening on port " + port + " · visible on the network · idle";
    } else if (input.isServing) {
        // Pending, or not visible without a message to give.
        line.state = Case::listening;
        line.text = "Listening on port " + port + " · idle";
    } else if (input.acceptJobs) {
        line.state = Case::starting;
        line.text = "Starting…";
    } else {
        line.state = Case::off;
        line.text = "Off";
    }
    return line;
}

std::string elapsedText(std::chrono::system_clock::duration elapsed) {
    using namespace std::chrono;
    // A moment in the future, as after the clock was set back, counts as 0 seconds. The type is
    // written out in full because the variable being declared already hides the name seconds here.
    const auto seconds = std::max<std::int64_t>(0, duration_cast<std::chrono::seconds>(elapsed).count());
    const auto unit = [](std::int64_t count, std::string_view name) {
        return std::to_string(count) + " " + std::string(name) + (count == 1 ? "" : "s");
    };
    if (seconds < 60) return unit(seconds, "second");
    // Division drops the remainder, so 119 seconds read "1 minute" and 7199 seconds "1 hour".
    if (seconds < 3600) return unit(seconds / 60, "minute");
    if (seconds < 86400) return unit(seconds / 3600, "hour");
    return unit(seconds / 86400, "day");
}

ProviderLogRow providerLogRow(const std::vector<ProviderLog::Entry>& recent, bool fileExists,
                              std::chrono::system_clock::time_point now) {
    ProviderLogRow row;
    // Set before the early return: a log file can exist, and be revealed, with no recent entries.
    row.revealEnabled = fileExists;
    if (recent.empty()) {
        row.headline = fileExists ? "None since launch." : "None yet.";
        return row;
    }
    // Takes the last entry as the newest, so the list must run from oldest to newest.
    const auto& newest = recent.back();
    row.headline = elapsedText(now - newest.incident.at) + " ago" + std::string(separator) + newest.incident.summary();
    row.context = newest.episode.empty() ? newest.action : newest.episode + std::string(separator) + newest.action;
    row.copyEnabled = true;
    return row;
}

}  // namespace velmarin::app::SettingsRules
