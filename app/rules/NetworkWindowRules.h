#pragma once

// Qt-free rules of the Network window: the texts of its other-computer rows,
// its list of work sent out, its deadline pickers and the developer scan
// report, and which of its controls may be used.

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/PipelineRecords.h"
#include "remote/RemoteInstance.h"

namespace velmarin::app::NetworkWindowRules {

using TimePoint = std::chrono::system_clock::time_point;

// ---- Other computers section -------------------------------------------

// The browse problem, else the connect problem; none without either.
std::optional<std::string> problemLine(const std::optional<std::string>& browseProblem,
                                       const std::optional<std::string>& connectProblem);
// The line shown while the saved shared secret is too short to serve or to
// send work with (one saved before the length rule); none otherwise.
std::optional<std::string> savedSecretLine(const std::optional<std::string>& saved);
// The line shown while no other computer is known.
std::string emptyListLine(bool isScanning);
// "Checked 2 minutes ago"; none before the first scan.
std::optional<std::string> lastScanText(const std::optional<TimePoint>& lastScan, TimePoint now);
// "Add" needs something besides blanks; line breaks count as something.
bool addEnabled(std::string_view address);

// ---- One other computer ---------------------------------------------------

// The offers line made of what the computer reports it can take.
std::string offers(const RemoteCapabilities& capabilities);
// Every kind counts as accepted until the computer has answered.
bool accepts(const RemoteInstance& instance, RemoteJobKind kind);
// The tooltip of a send checkbox; follows acceptance alone.
std::string sendHelp(const RemoteInstance& instance, RemoteJobKind kind);
// A send checkbox may change only for a paired computer that accepts the kind.
bool sendEnabled(const RemoteInstance& instance, RemoteJobKind kind);
// Pairing needs a host, a port and the protocol this build speaks.
bool pairingEnabled(const RemoteInstance& instance);
// " · answered 2 minutes ago"; empty without an answer.
std::string seenSuffix(const std::optional<TimePoint>& lastSeen, TimePoint now);
// "Busy for Studio: transcribe Episode 12 · 50%".
std::string busyJobText(const RemoteJobStatus& job);

struct StateLine {
    enum class Tone { error, secondary, primary };
    std::string text;
    Tone tone = Tone::secondary;
    // "Last answered … ago" under an unreachable text; empty otherwise.
    std::string lastAnswered;
    // The busy-job text, which may be long, is shortened in its middle.
    bool elidesMiddle = false;
};
// What the row says of the computer's state; `hasOurJobs` tells whether one
// of our jobs is out there.
StateLine stateLine(const RemoteInstance& instance, bool hasOurJobs, TimePoint now);

// The jobs out at one computer, in the order given.
std::vector<SentOutJob> jobsAt(const std::vector<SentOutJob>& all, const std::string& instanceID);

// ---- Work sent out ----------------------------------------------------------

std::string sentOutEmptyLine(bool dispatchEnabled);

struct JobLine {
    std::string title;   // "Transcribing Show › Episode"
    std::string remote;  // "on Studio"; empty when the row names the computer already
    std::string sent;    // "sent 3 minutes ago"
    std::string detail;  // empty without one
    std::optional<double> fraction;
};
JobLine jobLine(const SentOutJob& job, bool namesRemote, TimePoint now);

// The pipeline's last five notes, oldest first, each after the pipeline's noun.
std::vector<std::string> noteLines(PipelineKind kind, const std::deque<std::string>& notes);

// ---- Deadlines --------------------------------------------------------------

// "30 min" below an hour, else whole hours: "1 h", "24 h".
std::string deadlineLabel(double seconds);
// The tooltip of one kind's picker.
std::string deadlineHelp(RemoteJobKind kind);

// ---- Developer scan report -------------------------------------------------

// The report's header line followed by one line per computer.
std::vector<std::string> scanReport(const std::vector<RemoteInstance>& instances);

}  // namespace velmarin::app::NetworkWindowRules
