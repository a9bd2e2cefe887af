/*
 * Words what the network window shows about other computers and the jobs sent to them, and decides
 * which of its controls are enabled. The current time comes in as an argument, so the ages in the
 * texts follow the caller's now. Rules are shared to keep texts and controls in step: sendHelp and
 * sendEnabled both ask accepts, and stateLine builds on seenSuffix and busyJobText. Where a
 * function returns an optional line, none means there is nothing to show.
 */
#include "rules/NetworkWindowRules.h"

#include <algorithm>
#include <cmath>

#include "analysis/LLMProviderKind.h"
#include "remote/RemoteClientError.h"
#include "remote/RemoteCredentials.h"
#include "remote/RemoteProtocol.h"
#include "rules/SettingsRules.h"
#include "support/Text.h"
#include "transcription/WhisperModelCatalog.h"

namespace velmarin::app::NetworkWindowRules {

namespace {

std::string ago(TimePoint then, TimePoint now) { return SettingsRules::elapsedText(now - then) + " ago"; }

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (const auto& part : parts) {
        // The separator goes in only once the text holds something, so an empty first part leaves
        // none behind.
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

}  // namespace

std::optional<std::string> problemLine(const std::optional<std::string>& browseProblem,
                                       const std::optional<std::string>& connectProblem) {
    // A browse problem hides a connect problem; at most one of them is returned.
    return browseProblem ? browseProblem : connectProblem;
}

std::optional<std::string> savedSecretLine(const std::optional<std::string>& saved) {
    // A missing secret gives no line: only one that is saved but too short is reported.
    if (!saved || isLongEnoughSecret(*saved)) return std::nullopt;
    return "The shared secret saved on this computer is shorter than " + std::to_string(minimumSharedSecretLength) +
           " characters: this computer accepts no jobs, and other computers refuse the work it sends. Save a longer "
           "one in Settings › Network, the same on every computer.";
}

std::string emptyListLine(bool isScanning) {
    return isScanning ? "Looking for Velmarins on this network\u2026" : "None found yet.";
}

std::optional<std::string> lastScanText(const std::optional<TimePoint>& lastScan, TimePoint now) {
    if (!lastScan) return std::nullopt;
    return "Checked " + ago(*lastScan, now);
}

bool addEnabled(std::string_view address) { return !text::trimmedHorizontally(address).empty(); }

std::string offers(const RemoteCapabilities& capabilities) {
    if (capabilities.accepts.empty()) return "Accepts nothing right now.";
    std::vector<std::string> parts;
    // Parts follow the order of accepts. An accepted kind without its models or provider stays in
    // the list with a note, as in "Transcribe (no models) · Find speakers".
    for (const auto kind : capabilities.accepts) {
        switch (kind) {
        case RemoteJobKind::transcribe: {
            if (capabilities.whisperModels.empty()) {
                parts.emplace_back("Transcribe (no models)");
                break;
            }
            std::vector<std::string> names;
            for (const auto& file : capabilities.whisperModels) names.push_back(WhisperModelCatalog::displayName(file));
            parts.push_back("Transcribe (" + joined(names, ", ") + ")");
            break;
        }
        case RemoteJobKind::diarize:
            parts.emplace_back(capabilities.speakerModels ? "Find speakers" : "Find speakers (no models)");
            break;
        case RemoteJobKind::analyze: {
            if (capabilities.providers.empty()) {
                parts.emplace_back("Analyze (no provider)");
                break;
            }
            std::vector<std::string> names;
            for (const auto provider : capabilities.providers) names.emplace_back(displayName(provider));
            parts.push_back("Analyze (" + joined(names, ", ") + ")");
            break;
        }
        }
    }
    return joined(parts, " \u00b7 ");
}

bool accepts(const RemoteInstance& instance, RemoteJobKind kind) {
    // With no status yet, each kind counts as accepted, so sendEnabled then depends on pairing
    // alone.
    if (!instance.status) return true;
    const auto& accepted = instance.status->capabilities.accepts;
    return std::find(accepted.begin(), accepted.end(), kind) != accepted.end();
}

std::string sendHelp(const RemoteInstance& instance, RemoteJobKind kind) {
    const std::string kindName = text::lowercased(displayName(kind));
    if (accepts(instance, kind)) return "Send " + kindName + " jobs to " + instance.name;
    return instance.name + " does not accept " + kindName + " jobs";
}

bool sendEnabled(const RemoteInstance& instance, RemoteJobKind kind) {
    return instance.isPaired() && accepts(instance, kind);
}

bool pairingEnabled(const RemoteInstance& instance) {
    // The version must match exactly, so older and newer ones are both refused. A version not
    // known yet is an empty optional, which equals no number, so pairing has to wait for it.
    return instance.host && instance.port && instance.protocolVersion() == remoteProtocolVersion;
}

// Starts with its own separator, so callers can append it without a test; a computer not seen yet
// adds nothing.
std::string seenSuffix(const std::optional<TimePoint>& lastSeen, TimePoint now) {
    if (!lastSeen) return {};
    return " \u00b7 answered " + ago(*lastSeen, now);
}

std::string busyJobText(const RemoteJobStatus& job) {
    std::string line = "Busy";
    // The name and the percentage each drop out together with their joining text when not known.
    if (job.controllerName) line += " for " + *job.controllerName;
    line += ": " + text::lowercased(displayName(job.kind)) + " " + job.title;
    if (const auto percent = job.percentText()) line += " \u00b7 " + *percent;
    return line;
}

// The order of the tests sets what wins: an error beats everything, even our own running jobs, and
// an unpaired computer is never shown as idle. The status is dereferenced only after the test that
// it exists, so that test must stay ahead of the lines that read it.
StateLine stateLine(const RemoteInstance& instance, bool hasOurJobs, TimePoint now) {
    using Tone = StateLine::Tone;
    // A refusal is recognized by its text: lastError must equal the message of unauthorized()
    // exactly, or the computer reads as unreachable.
    if (instance.lastError) {
        // A refused secret comes in an answer: the computer is there.
        const bool answered = *instance.lastError == RemoteClientError::unauthorized().what();
        StateLine line{
            (answered ? "Answered, but refused: " : "Unreachable: ") + *instance.lastError, Tone::error, {}, false};
        if (instance.lastSeen) line.lastAnswered = "Last answered " + ago(*instance.lastSeen, now);
        return line;
    }
    if (!instance.isPaired()) return {"Not paired \u00b7 no work will be sent", Tone::secondary, {}, false};
    if (!instance.status)
        return {instance.isBusy() ? "Busy \u00b7 not asked yet" : "Not asked yet", Tone::secondary, {}, false};
    const std::string suffix = seenSuffix(instance.lastSeen, now);
    // Our jobs come before the reported status, so the line says busy even while the last status
    // still said idle.
    if (hasOurJobs) return {"Busy with our job" + suffix, Tone::primary, {}, false};
    if (!instance.status->isBusy) return {"Idle" + suffix, Tone::primary, {}, false};
    if (!instance.status->job) return {"Busy" + suffix, Tone::primary, {}, false};
    // Among the lines for a paired computer with a status and no error, only this one sets the
    // last field and leaves out the "answered" suffix.
    return {busyJobText(*instance.status->job), Tone::primary, {}, true};
}

// Matched by the remote's ID, not its name; the jobs keep their order.
std::vector<SentOutJob> jobsAt(const std::vector<SentOutJob>& all, const std::string& instanceID) {
    std::vector<SentOutJob> kept;
    std::copy_if(all.begin(), all.end(), std::back_inserter(kept),
                 [&](const SentOutJob& job) { return job.away.remoteID == instanceID; });
    return kept;
}

std::string sentOutEmptyLine(bool dispatchEnabled) {
    return dispatchEnabled
               ? "Nothing is running elsewhere right now."
               : "Turn on Send work to other Velmarins, then Transcribe All, Diarize All, or Analyze All as usual.";
}

JobLine jobLine(const SentOutJob& job, bool namesRemote, TimePoint now) {
    JobLine line;
    line.title = std::string(PipelineKinds::verb(job.kind)) + " " + job.away.job.podcastTitle + " \u203a " +
                 job.away.job.title;
    if (namesRemote) line.remote = "on " + job.away.remoteName;
    line.sent = "sent " + ago(job.away.sentAt, now);
    line.detail = job.away.detail.value_or("");
    line.fraction = job.away.fraction;
    return line;
}

std::vector<std::string> noteLines(PipelineKind kind, const std::deque<std::string>& notes) {
    constexpr std::size_t shown = 5;
    const std::string noun(PipelineKinds::noun(kind));
    std::vector<std::string> lines;
    // Shows the last five notes: of 7, those from the third on. The size is tested first, because
    // end() - 5 on a shorter deque would point before its start.
    for (auto note = notes.size() > shown ? notes.end() - shown : notes.begin(); note != notes.end(); ++note)
        lines.push_back(noun + ": " + *note);
    return lines;
}

// Whole units, cut and not rounded: 90 gives "1 min", 3599 gives "59 min" and 5400 gives "1 h".
std::string deadlineLabel(double seconds) {
    if (seconds < 3600) return std::to_string(static_cast<long long>(std::trunc(seconds / 60))) + " min";
    return std::to_string(static_cast<long long>(std::trunc(seconds / 3600))) + " h";
}

std::string deadlineHelp(RemoteJobKind kind) {
    return std::string(displayName(kind)) + ": how long a remote may take before the job is requeued";
}

std::vector<std::string> scanReport(const std::vector<RemoteInstance>& instances) {
    std::vector<std::string> lines{"Scan found " + std::to_string(instances.size()) + " Velmarin(s)"};
    for (const auto& instance : instances) {
        std::string state;
        if (instance.isReachable()) {
            state = instance.isBusy() ? "busy" : "idle";
        } else {
            state = "unreachable: " + instance.lastError.value_or("");
        }
        // An unknown address or app version is written as "?" and an unknown protocol as p0;
        // missing hardware or a missing note leaves its place empty.
        lines.push_back("  " + instance.name + " at " + instance.address().value_or("?") + " v" +
                        instance.appVersion().value_or("?") + " p" +
                        std::to_string(instance.protocolVersion().value_or(0)) + " " + state + " " +
                        (instance.status ? instance.status->hardware.summary() : std::string()) + " " +
                        instance.versionNote().value_or(""));
    }
    return lines;
}

}  // namespace velmarin::app::NetworkWindowRules
