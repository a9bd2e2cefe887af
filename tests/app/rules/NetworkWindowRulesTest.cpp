/*
 * Checks the texts and switches of a window that lists other computers, the jobs sent to them and
 * the network settings. Helper functions build a computer, its answered status, a job it is
 * running and a job sent out to it; the tests then change single fields and compare the resulting
 * lines. An absent status means the computer has not been asked yet, which several rules treat
 * differently from an answer. Times are counted back from one fixed moment that is passed into the
 * rules.
 */
#include "rules/NetworkWindowRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "remote/RemoteClientError.h"

namespace velmarin::app {
namespace {
namespace networkWindowRulesTest {

using namespace NetworkWindowRules;
using Tone = StateLine::Tone;
using std::chrono::minutes;
using std::chrono::seconds;

// A fixed moment instead of the clock, so that texts such as "2 minutes ago" come out the same on
// every run.
const TimePoint now{seconds{1'700'000'000}};

// By default this is an idle computer that takes transcribe jobs. Its protocol version 2 is what
// lets a computer without announced data pass the pairing test further down.
RemoteStatus status(bool busy = false, std::vector<RemoteJobKind> accepts = {RemoteJobKind::transcribe}) {
    RemoteStatus made;
    made.instanceID = Uuid::random();
    made.name = "Studio";
    made.appVersion = "1.0";
    made.protocolVersion = 2;
    made.capabilities.accepts = std::move(accepts);
    // The cast comes before the shift because 16 shifted left by 30 is 17179869184, which doesn't
    // fit a 32-bit int.
    made.hardware = {"PC", "Test CPU", 8, 0, std::int64_t{16} << 30};
    made.isBusy = busy;
    return made;
}

// Pairing is expressed by the fingerprint alone: without one the computer counts as unpaired, even
// when it has answered. Leaving out the status makes a computer that was not asked yet.
RemoteInstance computer(bool paired, std::optional<RemoteStatus> answered = std::nullopt) {
    RemoteInstance made;
    made.id = "bonjour:Studio";
    made.name = "Studio";
    made.host = "studio.local";
    made.port = 7777;
    if (paired) made.pairingFingerprint = std::string(64, 'a');
    made.status = std::move(answered);
    return made;
}

// Controller and progress may both be absent; the state line then leaves out the "for" part and
// the percentage.
RemoteJobStatus job(std::optional<std::string> controller, std::optional<double> progress) {
    RemoteJobStatus made;
    made.kind = RemoteJobKind::transcribe;
    made.title = "Episode 12";
    made.controllerName = std::move(controller);
    made.progress = progress;
    return made;
}

// Every job made here goes to a computer named "Studio" and was sent three minutes before the
// fixed moment; the remote ID is what tells the computers apart.
SentOutJob away(PipelineKind kind, const std::string& remoteID, std::optional<double> fraction,
                std::optional<std::string> detail) {
    OutstandingJob job{PipelineJob(Uuid::random(), "ep1", "Episode 1", "The Show"),
                       remoteID,
                       "Studio",
                       now - minutes{3},
                       fraction,
                       std::move(detail)};
    return SentOutJob{kind, std::move(job)};
}

TEST(NetworkWindowRules, OffersNameWhatTheComputerCanTakeInItsOrder) {
    struct Case {
        const char* name;
        RemoteCapabilities capabilities;
        std::string text;
    };
    using K = RemoteJobKind;
    // A kind that is accepted but lacks models or providers is still listed, with the lack in
    // brackets. "ggml-large-v3-turbo.bin" loses its "ggml-" and ".bin" and shows as
    // "large-v3-turbo". The kinds keep the order of the accepted list, so analyze may come before
    // diarize.
    const Case cases[] = {
        {"nothing", {}, "Accepts nothing right now."},
        {"no models, two providers",
         {{K::transcribe, K::analyze}, {}, false, {LLMProviderKind::anthropic, LLMProviderKind::ollama}},
         "Transcribe (no models) \u00b7 Analyze (Anthropic, Ollama (local))"},
        {"model names without their file parts",
         {{K::transcribe}, {"ggml-large-v3-turbo.bin", "ggml-base.bin"}, false, {}},
         "Transcribe (large-v3-turbo, base)"},
        {"the computer's own order",
         {{K::analyze, K::diarize}, {}, true, {}},
         "Analyze (no provider) \u00b7 Find speakers"},
        {"speakers without models", {{K::diarize}, {}, false, {}}, "Find speakers (no models)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(offers(c.capabilities), c.text);
    }
}

TEST(NetworkWindowRules, TheStateLineTakesTheFirstCaseThatHolds) {
    // This computer has an answered status as well as an error, so the row shows that the error
    // wins over older good news.
    auto withError = computer(true, status());
    withError.lastError = "Connection refused";
    withError.lastSeen = now - minutes{2};
    auto errorNeverSeen = computer(true);
    errorNeverSeen.lastError = "Timed out";
    auto secretRefused = computer(true, status());
    // The last error is kept as text, so it is filled from the error's own message; that way a
    // refused secret here reads exactly like a real one.
    secretRefused.lastError = RemoteClientError::unauthorized().what();
    secretRefused.lastSeen = now - minutes{2};
    auto announcedBusy = computer(true);
    // The announcement says busy while no status was answered, so the line may mention it but must
    // add that the computer was not asked.
    announcedBusy.txt["state"] = "busy";
    auto idleSeen = computer(true, status());
    idleSeen.lastSeen = now - seconds{5};
    auto busyWithJob = computer(true, status(true));
    busyWithJob.status->job = job("Office", 0.5);
    auto busyBareJob = computer(true, status(true));
    busyBareJob.status->job = job(std::nullopt, std::nullopt);
    auto busyJobOutOfRange = computer(true, status(true));
    // 1.5 lies above the range of a fraction, so the line must drop the percentage and not write
    // 150%.
    busyJobOutOfRange.status->job = job(std::nullopt, 1.5);

    struct Case {
        const char* name;
        RemoteInstance instance;
        bool ourJobs;
        StateLine line;
    };
    // The rows fix an order of precedence. An error comes before our own job, a missing pairing
    // comes before an idle answer, and our own job comes before the idle state the computer
    // reports. Swapping these checks in the rule changes the line for computers that meet two
    // conditions at once.
    const Case cases[] = {
        // The error wins over our job being out there.
        {"unreachable",
         withError,
         true,
         {"Unreachable: Connection refused", Tone::error, "Last answered 2 minutes ago", false}},
        {"unreachable, never answered", errorNeverSeen, false, {"Unreachable: Timed out", Tone::error, "", false}},
        // It answered, so it is not unreachable.
        {"secret refused",
         secretRefused,
         false,
         {"Answered, but refused: The shared secret does not match that Velmarin's.", Tone::error,
          "Last answered 2 minutes ago", false}},
        {"unpaired with an answer",
         computer(false, status()),
         false,
         {"Not paired \u00b7 no work will be sent", Tone::secondary, "", false}},
        {"paired, not asked", computer(true), false, {"Not asked yet", Tone::secondary, "", false}},
        {"announced busy, not asked", announcedBusy, false, {"Busy \u00b7 not asked yet", Tone::secondary, "", false}},
        // Our job counts even when the computer says it is idle.
        {"our job", idleSeen, true, {"Busy with our job \u00b7 answered 5 seconds ago", Tone::primary, "", false}},
        {"idle, answered", idleSeen, false, {"Idle \u00b7 answered 5 seconds ago", Tone::primary, "", false}},
        {"idle, no answer time", computer(true, status()), false, {"Idle", Tone::primary, "", false}},
        {"busy without a job", computer(true, status(true)), false, {"Busy", Tone::primary, "", false}},
        {"busy for a controller",
         busyWithJob,
         false,
         {"Busy for Office: transcribe Episode 12 \u00b7 50%", Tone::primary, "", true}},
        {"busy, bare job", busyBareJob, false, {"Busy: transcribe Episode 12", Tone::primary, "", true}},
        {"busy, progress out of range",
         busyJobOutOfRange,
         false,
         {"Busy: transcribe Episode 12", Tone::primary, "", true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto line = stateLine(c.instance, c.ourJobs, now);
        // The fields are compared one by one, so a failure names the part of the line that
        // differs.
        EXPECT_EQ(line.text, c.line.text);
        EXPECT_EQ(line.tone, c.line.tone);
        EXPECT_EQ(line.lastAnswered, c.line.lastAnswered);
        EXPECT_EQ(line.elidesMiddle, c.line.elidesMiddle);
    }
    // The lower end of the range: a progress of -0.1 drops the percentage just as 1.5 does above.
    auto negative = job(std::nullopt, -0.1);
    EXPECT_EQ(busyJobText(negative), "Busy: transcribe Episode 12");
}

TEST(NetworkWindowRules, SendCheckboxesFollowPairingAndAcceptance) {
    using K = RemoteJobKind;
    struct Case {
        const char* name;
        RemoteInstance instance;
        std::vector<bool> enabled;  // transcribe, diarize, analyze
        std::vector<std::string> help;
    };
    // Shared by the tests of a computer that accepts everything; the order is transcribe, diarize,
    // analyze, as in the rows below.
    const std::vector<std::string> sendAll{"Send transcribe jobs to Studio", "Send find speakers jobs to Studio",
                                           "Send analyze jobs to Studio"};
    // The switch needs both pairing and acceptance, while the help text follows acceptance alone.
    // The unpaired computer that accepts diarize shows this: its switch is off, yet the help still
    // offers to send. The order in which a computer lists its kinds makes no difference here.
    const Case cases[] = {
        {"accepts nothing",
         computer(true, status(false, {})),
         {false, false, false},
         {"Studio does not accept transcribe jobs", "Studio does not accept find speakers jobs",
          "Studio does not accept analyze jobs"}},
        // Before any answer every kind counts as accepted.
        {"paired, not asked", computer(true), {true, true, true}, sendAll},
        {"unpaired with an answer",
         computer(false, status(false, {K::diarize})),
         {false, false, false},
         {"Studio does not accept transcribe jobs", "Send find speakers jobs to Studio",
          "Studio does not accept analyze jobs"}},
        {"paired, some kinds",
         computer(true, status(false, {K::analyze, K::transcribe})),
         {true, false, true},
         {"Send transcribe jobs to Studio", "Studio does not accept find speakers jobs",
          "Send analyze jobs to Studio"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One index runs through the kinds and both expectation lists, so a new kind needs an
        // entry in each row, at the same place.
        for (std::size_t i = 0; i < allRemoteJobKinds.size(); ++i) {
            EXPECT_EQ(sendEnabled(c.instance, allRemoteJobKinds[i]), c.enabled[i]);
            EXPECT_EQ(sendHelp(c.instance, allRemoteJobKinds[i]), c.help[i]);
        }
    }
}

TEST(NetworkWindowRules, PairingNeedsAnAddressAndTheCurrentProtocol) {
    // The announced "p" entry carries the protocol: "1" is refused and "2" passes. The "v" entry
    // differs as well but is the program version.
    auto oldProtocol = computer(false);
    oldProtocol.txt = {{"v", "0.9"}, {"p", "1"}};
    auto announced = computer(false);
    announced.txt = {{"v", "1.0"}, {"p", "2"}};
    // Copied from the computer that passes, so the missing port is the one difference.
    auto noPort = announced;
    noPort.port.reset();
    auto manualOnly = computer(false, status());
    manualOnly.host.reset();
    manualOnly.port.reset();
    // The answer has the right protocol, but a typed address doesn't replace the host and port
    // that pairing needs.
    manualOnly.manualAddress = "studio.local:7777";
    EXPECT_FALSE(pairingEnabled(oldProtocol));
    EXPECT_FALSE(pairingEnabled(computer(false)));  // no protocol known
    EXPECT_TRUE(pairingEnabled(announced));
    // Nothing is announced here, so the protocol comes from the answered status. Being paired
    // already doesn't switch pairing off.
    EXPECT_TRUE(pairingEnabled(computer(true, status())));
    EXPECT_FALSE(pairingEnabled(noPort));
    EXPECT_FALSE(pairingEnabled(manualOnly));
}

TEST(NetworkWindowRules, JobLinesAndTheJobsOfOneComputer) {
    const auto plain = away(PipelineKind::transcribe, "id-a", std::nullopt, std::nullopt);
    // The second argument asks for the computer's name in the line. With false, as in the next
    // case, that part stays empty.
    const auto line = jobLine(plain, true, now);
    EXPECT_EQ(line.title, "Transcribing The Show \u203a Episode 1");
    EXPECT_EQ(line.remote, "on Studio");
    EXPECT_EQ(line.sent, "sent 3 minutes ago");
    EXPECT_EQ(line.detail, "");
    // An unknown fraction stays absent and doesn't become 0, so it can be told from a job that has
    // just begun.
    EXPECT_EQ(line.fraction, std::nullopt);

    const auto withProgress = away(PipelineKind::analyze, "id-b", 0.25, "Asking\u2026");
    const auto inRow = jobLine(withProgress, false, now);
    EXPECT_EQ(inRow.title, "Analyzing The Show \u203a Episode 1");
    EXPECT_EQ(inRow.remote, "");
    EXPECT_EQ(inRow.detail, "Asking\u2026");
    EXPECT_EQ(inRow.fraction, 0.25);

    const auto other = away(PipelineKind::diarize, "id-a", std::nullopt, std::nullopt);
    // All three jobs name the same computer, but two share the ID. Matching by name would return
    // three; matching by ID returns two, of different kinds and in their old order.
    const auto atA = jobsAt({plain, withProgress, other}, "id-a");
    // The size is asserted first because the next lines index the list.
    ASSERT_EQ(atA.size(), 2u);
    EXPECT_EQ(atA[0], plain);
    EXPECT_EQ(atA[1], other);
    EXPECT_TRUE(jobsAt({plain}, "id-c").empty());
}

TEST(NetworkWindowRules, NoteLinesShowTheLastFiveOldestFirst) {
    // Seven notes are two more than are shown, so n1 and n2 fall away at the old end.
    const std::deque<std::string> seven{"n1", "n2", "n3", "n4", "n5", "n6", "n7"};
    EXPECT_EQ(noteLines(PipelineKind::transcribe, seven),
              (std::vector<std::string>{"Transcriptions: n3", "Transcriptions: n4", "Transcriptions: n5",
                                        "Transcriptions: n6", "Transcriptions: n7"}));
    EXPECT_EQ(noteLines(PipelineKind::analyze, {"lost"}), (std::vector<std::string>{"Analyses: lost"}));
    EXPECT_TRUE(noteLines(PipelineKind::diarize, {}).empty());
}

TEST(NetworkWindowRules, DeadlineLabelsDropTheFraction) {
    // Values are seconds, written in minutes below 3600 and in hours from there on. The division
    // is cut off, not rounded: 5400 is 1.5 hours and reads "1 h", and 59 reads "0 min".
    const std::pair<double, const char*> cases[] = {
        {1800, "30 min"}, {3600, "1 h"},  {5400, "1 h"},   {7200, "2 h"},
        {14400, "4 h"},   {28800, "8 h"}, {86400, "24 h"}, {59, "0 min"},
    };
    for (const auto& [value, label] : cases) EXPECT_EQ(deadlineLabel(value), label) << value;
    EXPECT_EQ(deadlineHelp(RemoteJobKind::diarize),
              "Find speakers: how long a remote may take before the job is requeued");
}

TEST(NetworkWindowRules, SectionLines) {
    // When both problems are present, the first argument wins.
    EXPECT_EQ(problemLine("Browsing failed", "Refused"), "Browsing failed");
    EXPECT_EQ(problemLine(std::nullopt, "Refused"), "Refused");
    EXPECT_EQ(problemLine(std::nullopt, std::nullopt), std::nullopt);
    const std::string tooShort =
        "The shared secret saved on this computer is shorter than 12 characters: this computer accepts no jobs, and "
        "other computers refuse the work it sends. Save a longer one in Settings \u203A Network, the same on every "
        "computer.";
    // No saved secret is not a problem to report, so no line appears.
    EXPECT_EQ(savedSecretLine(std::nullopt), std::nullopt);
    EXPECT_EQ(savedSecretLine("abcdefghijk"), tooShort);
    // Eleven accented letters take 22 bytes in UTF-8. They are still too short, so the limit of 12
    // counts characters and not bytes.
    EXPECT_EQ(savedSecretLine("\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9"), tooShort);
    // Exactly 12 characters is the shortest secret accepted without a warning.
    EXPECT_EQ(savedSecretLine("abcdefghijkl"), std::nullopt);
    EXPECT_EQ(emptyListLine(true), "Looking for Velmarins on this network\u2026");
    EXPECT_EQ(emptyListLine(false), "None found yet.");
    EXPECT_EQ(lastScanText(std::nullopt, now), std::nullopt);
    EXPECT_EQ(lastScanText(now - minutes{2}, now), "Checked 2 minutes ago");
    EXPECT_EQ(sentOutEmptyLine(true), "Nothing is running elsewhere right now.");
    EXPECT_EQ(sentOutEmptyLine(false),
              "Turn on Send work to other Velmarins, then Transcribe All, Diarize All, or Analyze All as usual.");
    // Blanks alone leave "Add" off; a line break is something the pool judges.
    EXPECT_FALSE(addEnabled(""));
    EXPECT_FALSE(addEnabled(" \t "));
    EXPECT_TRUE(addEnabled(" studio.local "));
    EXPECT_TRUE(addEnabled("\n"));
}

TEST(NetworkWindowRules, TheScanReportWritesWhatThePoolKnows) {
    // The version is changed after the status was built, so the report has to take it from there.
    auto found = computer(true, status(true));
    found.status->appVersion = "1.2";
    auto neverAnswered = computer(false);
    neverAnswered.name = "Kitchen";
    neverAnswered.host.reset();
    neverAnswered.port.reset();
    // Copied after host and port were removed, so the two unreachable computers differ in name and
    // error alone.
    auto failed = neverAnswered;
    failed.name = "Attic";
    failed.lastError = "Timed out";

    const auto lines = scanReport({found, neverAnswered, failed});
    // One heading and one line per computer, so three computers give four lines; the indexing
    // below relies on it.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Scan found 3 Velmarin(s)");
    // Hardware summary and version note are taken from the objects themselves, so this fixes their
    // place in the line and not their wording.
    EXPECT_EQ(lines[1], "  Studio at studio.local:7777 v1.2 p2 busy " + found.status->hardware.summary() + " " +
                            found.versionNote().value_or(""));
    // Unknown host, version and protocol show as "?", "v?" and "p0". Error, hardware and note are
    // joined with blanks even when empty, which leaves the three blanks after the colon; trimming
    // the line would break this.
    EXPECT_EQ(lines[2], "  Kitchen at ? v? p0 unreachable:   ");
    EXPECT_EQ(lines[3], "  Attic at ? v? p0 unreachable: Timed out  ");
    // An empty result still reports the heading with a count of 0.
    EXPECT_EQ(scanReport({}), (std::vector<std::string>{"Scan found 0 Velmarin(s)"}));
}

}  // namespace networkWindowRulesTest
}  // namespace
}  // namespace velmarin::app
