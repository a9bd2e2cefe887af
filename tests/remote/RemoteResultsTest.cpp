/*
 * Checks which result files a remote job may hand back and what must hold for them on disk. One
 * group passes a manifest and a status to RemoteResults::names and checkIdentity, which touch no
 * folder; the fixture writes real files and runs RemoteResults::validate over them. Refusals by
 * the rules arrive as RemoteClientError and are matched by message through expectInvalid, while
 * missing or unreadable files surface as other exceptions. Manifest and status must describe the
 * same job, so tests build the status from the manifest and then spoil one detail.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "RemoteFixtures.h"
#include "analysis/Analysis.h"
#include "remote/RemoteClientError.h"
#include "remote/RemoteResults.h"
#include "speakers/Diarization.h"
#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"
#include "transcription/Transcript.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using namespace velmarin::testing;

const std::string differentJob = "The reply belongs to a different job or attempt.";
const std::string badFiles = "The result contains missing, repeated, or unexpected files.";
const std::string notRegular = "A result is not a regular file or is too large.";
const std::string otherEpisode = "A result belongs to a different episode.";

// Builds the status from the manifest itself, so it passes the identity check until a test changes
// it. The fixed time is the attempt that checkIdentity compares against.
RemoteJobStatus succeeded(const RemoteJobManifest& manifest, std::vector<std::string> outputs) {
    RemoteJobStatus status(manifest, at("2025-03-01T10:00:00Z"));
    status.state = RemoteJobState::succeeded;
    status.outputs = std::move(outputs);
    return status;
}

// ADD_FAILURE records the failure without throwing, so the catch sees only what the call threw. An
// exception of another type passes through and fails the test.
void expectInvalid(const std::function<void()>& call, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "no error, expected: " << message;
    } catch (const RemoteClientError& error) {
        EXPECT_EQ(error, RemoteClientError::invalidResult(message));
    }
}

TEST(RemoteResults, NamesOfEachKind) {
    auto speakers = transcribeManifest();
    // Asking for speakers lets a transcription also return diarization.json. The file stays
    // optional: the first row lists the transcript alone and is accepted.
    speakers.transcribe->diarizeAfter = true;
    using Names = std::vector<std::string>;
    struct Row {
        const char* name;
        RemoteJobManifest manifest;
        Names outputs;
        std::optional<Names> names;  // none: refused
    };
    // The second row lists the transcript first and expects it last, so names returns sorted
    // order, not the order of the status.
    const Row rows[] = {
        {"transcript alone", speakers, {"transcript.json"}, Names{"transcript.json"}},
        {"both, sorted",
         speakers,
         {"transcript.json", "diarization.json"},
         Names{"diarization.json", "transcript.json"}},
        {"speakers not asked for", transcribeManifest(), {"transcript.json", "diarization.json"}, std::nullopt},
        {"repeated", speakers, {"transcript.json", "transcript.json"}, std::nullopt},
        {"missing transcript", speakers, {"diarization.json"}, std::nullopt},
        {"diarize", diarizeManifest(), {"diarization.json"}, Names{"diarization.json"}},
        {"diarize with a transcript", diarizeManifest(), {"diarization.json", "transcript.json"}, std::nullopt},
        {"analyze", analyzeManifest(), {"analysis.json"}, Names{"analysis.json"}},
        {"analyze without result", analyzeManifest(), {}, std::nullopt},
        {"a stranger", analyzeManifest(), {"analysis.json", "manifest.json"}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto status = succeeded(row.manifest, row.outputs);
        if (row.names) {
            EXPECT_EQ(RemoteResults::names(row.manifest, status), *row.names);
        } else {
            expectInvalid([&] { RemoteResults::names(row.manifest, status); }, badFiles);
        }
    }
    // The file list fits the manifest here, so the state alone causes the refusal: outputs count
    // only once the job has succeeded.
    for (const auto state : {RemoteJobState::running, RemoteJobState::failed, RemoteJobState::cancelled}) {
        auto status = succeeded(diarizeManifest(), {"diarization.json"});
        status.state = state;
        expectInvalid([&] { RemoteResults::names(diarizeManifest(), status); }, badFiles);
    }
    EXPECT_EQ(RemoteResults::allNames(),
              (std::set<std::string>{"analysis.json", "diarization.json", "transcript.json"}));
}

TEST(RemoteResults, StatusesMustBeOfTheJobAndAttemptSent) {
    const auto manifest = transcribeManifest();
    const auto status = succeeded(manifest, {"transcript.json"});
    // Without an attempt time only the job is compared. These two calls pass by not throwing; the
    // next is one second off and is refused.
    RemoteResults::checkIdentity(status, manifest, std::nullopt);
    RemoteResults::checkIdentity(status, manifest, at("2025-03-01T10:00:00Z"));
    expectInvalid([&] { RemoteResults::checkIdentity(status, manifest, at("2025-03-01T10:00:01Z")); }, differentJob);

    auto otherKind = status;
    otherKind.kind = RemoteJobKind::diarize;
    expectInvalid([&] { RemoteResults::checkIdentity(otherKind, manifest, std::nullopt); }, differentJob);
    auto otherJob = status;
    // The outputs are still valid, so this shows that names checks identity too and callers get
    // the job error, not the file error.
    otherJob.id = Uuid::random();
    expectInvalid([&] { RemoteResults::names(manifest, otherJob); }, differentJob);
}

// Members are initialized in declaration order and status is built from manifest, so manifest must
// stay above it. A test that replaces manifest has to replace status as well, since validate
// passes both.
class RemoteResultsFiles : public ::testing::Test {
protected:
    TemporaryFolder folder{"velmarin-test-"};
    RemoteJobManifest manifest = transcribeManifest();
    RemoteJobStatus status = succeeded(manifest, {"transcript.json"});

    std::string transcriptJson(const std::string& key) {
        Transcript transcript;
        transcript.episodeKey = key;
        transcript.segments = {{0, 1, "Hello."}};
        return transcript.toJson().dump();
    }
    void validate() { RemoteResults::validate(folder.path(), manifest, status); }
};

TEST_F(RemoteResultsFiles, FilesMustBeBoundedRegularFilesOfTheEpisode) {
    const auto file = folder.path() / "transcript.json";
    auto text = transcriptJson(manifest.episodeKey);
    // Spaces after a JSON value are legal, so the padded file still parses at exactly
    // maximumFileBytes. One more space then tips it over, which makes the limit inclusive.
    text.resize(RemoteResults::maximumFileBytes, ' ');
    writeFileAtomically(file, text);
    validate();

    text.push_back(' ');
    writeFileAtomically(file, text);
    expectInvalid([&] { validate(); }, notRegular);

    writeFileAtomically(file, transcriptJson("https://example.com/other.mp3"));
    expectInvalid([&] { validate(); }, otherEpisode);

    // The link's target is a valid transcript of the right episode, so the refusal can only come
    // from the path being a link. The old file is removed first because create_symlink fails on an
    // existing path.
    writeFileAtomically(folder.path() / "elsewhere.json", transcriptJson(manifest.episodeKey));
    fs::remove(file);
    fs::create_symlink(folder.path() / "elsewhere.json", file);
    expectInvalid([&] { validate(); }, notRegular);
    fs::remove(file);
    fs::create_directory(file);
    expectInvalid([&] { validate(); }, notRegular);
    fs::remove(file);
    // A listed file that is absent is reported as a filesystem error, not as an invalid result, so
    // callers of validate must expect both kinds.
    EXPECT_THROW(validate(), fs::filesystem_error);
    writeFileAtomically(file, "{\"episodeKey\":");
    EXPECT_THROW(validate(), JsonReadError);
    // Well-formed JSON gets past the parser but lacks the transcript's fields; the type of that
    // exception is left open.
    writeFileAtomically(file, "{\"episodeKey\":\"x\"}");
    EXPECT_ANY_THROW(validate()) << "not a transcript record";
}

TEST_F(RemoteResultsFiles, EveryListedFileIsCheckedAsItsOwnRecord) {
    manifest = analyzeManifest();
    status = succeeded(manifest, {"analysis.json"});
    Analysis analysis;
    analysis.episodeKey = manifest.episodeKey;
    writeFileAtomically(folder.path() / "analysis.json", analysis.toJson().dump());
    validate();

    // Both members change together; a status left from the analysis job would fail on identity
    // before any file mattered.
    manifest = diarizeManifest();
    status = succeeded(manifest, {"diarization.json"});
    Diarization diarization;
    diarization.episodeKey = "another episode";
    writeFileAtomically(folder.path() / "diarization.json", diarization.toJson().dump());
    expectInvalid([&] { validate(); }, otherEpisode);
    // The content is a valid record under the wrong name, so each file is read as the kind its
    // name stands for.
    writeFileAtomically(folder.path() / "diarization.json", analysis.toJson().dump());
    EXPECT_ANY_THROW(validate()) << "an analysis is no diarization";
}

}  // namespace
}  // namespace velmarin
