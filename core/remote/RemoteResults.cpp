/*
 * Checks what a worker sends back, from the cheapest test to the dearest. validate takes its file
 * list from names, which first has checkIdentity match the status to the manifest, so no file is
 * opened for a reply about another job. The first failed check throws and ends the run, and
 * nothing is remembered between calls.
 */
#include "remote/RemoteResults.h"

#include <algorithm>
#include <system_error>

#include "analysis/Analysis.h"
#include "remote/RemoteClientError.h"
#include "speakers/DiarizationFiles.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin::RemoteResults {

namespace fs = std::filesystem;

namespace {

const std::string transcriptName(RemoteJobManifest::transcriptFile);
const std::string diarizationName(RemoteJobManifest::diarizationFile);
const std::string analysisName(RemoteJobManifest::analysisFile);

[[noreturn]] void invalid(const char* message) { throw RemoteClientError::invalidResult(message); }

// Each record read as its own files are, bounds included.
std::string episodeKeyOf(const std::string& name, const fs::path& file) {
    // A name that matches neither of the first two is read as an analysis, so the caller must pass
    // a name that names() has let through.
    if (name == transcriptName) return TranscriptFiles::load(file).episodeKey;
    if (name == diarizationName) return DiarizationFiles::load(file).episodeKey;
    return AnalysisFiles::load(file).episodeKey;
}

}  // namespace

const std::set<std::string>& allNames() {
    static const std::set<std::string> names{transcriptName, diarizationName, analysisName};
    return names;
}

void checkIdentity(const RemoteJobStatus& status, const RemoteJobManifest& manifest,
                   const std::optional<TimePoint>& acceptedAt) {
    // Without acceptedAt the attempt is not compared. names() passes none, so a caller that must
    // tell two attempts at one job apart calls this itself with the time.
    if (status.id != manifest.id || status.kind != manifest.kind || (acceptedAt && status.acceptedAt != *acceptedAt)) {
        invalid("The reply belongs to a different job or attempt.");
    }
}

std::vector<std::string> names(const RemoteJobManifest& manifest, const RemoteJobStatus& status) {
    checkIdentity(status, manifest, std::nullopt);
    std::string required;
    std::optional<std::string> additional;
    switch (manifest.kind) {
    case RemoteJobKind::transcribe:
        required = transcriptName;
        // Allowed but not demanded: with diarizeAfter set, the transcript alone passes, and so
        // does the transcript with the diarization.
        if (manifest.transcribe && manifest.transcribe->diarizeAfter) additional = diarizationName;
        break;
    case RemoteJobKind::diarize: required = diarizationName; break;
    case RemoteJobKind::analyze: required = analysisName; break;
    }
    auto outputs = status.outputs;
    // Both searches below need sorted input: adjacent_find sees equal names only side by side, and
    // binary_search requires order. An empty list fails later for want of the required name.
    std::sort(outputs.begin(), outputs.end());
    const bool repeated = std::adjacent_find(outputs.begin(), outputs.end()) != outputs.end();
    const bool hasRequired = std::binary_search(outputs.begin(), outputs.end(), required);
    const bool onlyAllowed = std::all_of(outputs.begin(), outputs.end(), [&](const std::string& name) {
        return name == required || name == additional;
    });
    if (status.state != RemoteJobState::succeeded || repeated || !hasRequired || !onlyAllowed) {
        invalid("The result contains missing, repeated, or unexpected files.");
    }
    return outputs;
}

void validate(const fs::path& folder, const RemoteJobManifest& manifest, const RemoteJobStatus& status) {
    for (const auto& name : names(manifest, status)) {
        const auto file = folder / name;
        // symlink_status: a link is never followed, whatever it points at.
        const auto type = fs::symlink_status(file).type();
        if (type == fs::file_type::not_found) {
            throw fs::filesystem_error("Can't read the result", file,
                                       std::make_error_code(std::errc::no_such_file_or_directory));
        }
        // The type is tested first because file_size follows links. The size is tested before
        // loading, so an oversized file is never parsed; exactly 134217728 bytes still passes.
        if (type != fs::file_type::regular || fs::file_size(file) > static_cast<std::uintmax_t>(maximumFileBytes)) {
            invalid("A result is not a regular file or is too large.");
        }
        if (episodeKeyOf(name, file) != manifest.episodeKey) {
            invalid("A result belongs to a different episode.");
        }
    }
}

}  // namespace velmarin::RemoteResults
