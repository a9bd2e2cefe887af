/*
 * Keeps each job on disk as a folder named by its id, with the manifest and the status in separate
 * JSON files. The manifest has to be written first, since that write makes the folder and the
 * status write refuses to. Reading turns errors into an empty result, and the survey uses that to
 * decide which folders stay.
 */
#include "remote/RemoteJobStore.h"

#include <system_error>

#include "remote/RemoteJSON.h"
#include "support/JsonFile.h"

namespace velmarin::RemoteJobStore {

namespace fs = std::filesystem;

namespace {

// Reading and decoding share one try, so a missing file, broken JSON and a refused field look
// alike to the caller.
template <typename Record>
std::optional<Record> readRecord(const fs::path& file) {
    try {
        return RemoteJSON::decode<Record>(readFile(file));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

fs::path folder(const Uuid& id, const fs::path& jobsRoot) { return jobsRoot / id.text(); }

void writeManifest(const RemoteJobManifest& manifest, const fs::path& folder) {
    fs::create_directories(folder);
    writeFileAtomically(folder / manifestFile, RemoteJSON::encode(manifest));
}

void writeStatus(const RemoteJobStatus& status, const fs::path& folder) {
    const auto bytes = RemoteJSON::encode(status);
    // The atomic writer would make the folder; a job folder that has gone must stay gone.
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        // The error can be clear when the path exists but is not a folder, so the exception then
        // gets a code of its own.
        throw fs::filesystem_error("Can't write the job status", folder,
                                   error ? error : std::make_error_code(std::errc::no_such_file_or_directory));
    }
    writeFileAtomically(folder / statusFile, bytes);
}

std::optional<RemoteJobStatus> readStatus(const fs::path& folder) {
    return readRecord<RemoteJobStatus>(folder / statusFile);
}

std::optional<RemoteJobManifest> readManifest(const fs::path& folder) {
    return readRecord<RemoteJobManifest>(folder / manifestFile);
}

std::vector<SurveyedJob> survey(const fs::path& jobsRoot) {
    // List first, so that removing a folder never disturbs the listing.
    std::vector<fs::path> folders;
    std::error_code error;
    fs::directory_iterator entries(jobsRoot, error);
    if (error) return {};
    for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) break;
        std::error_code typeError;
        // The type is taken without following links, so a link to a folder is neither read nor
        // removed.
        const auto type = entries->symlink_status(typeError).type();
        if (!typeError && type == fs::file_type::directory) folders.push_back(entries->path());
    }
    std::vector<SurveyedJob> jobs;
    for (const auto& path : folders) {
        if (auto status = readStatus(path)) {
            // The status alone decides: a folder with an unreadable manifest is still reported.
            jobs.push_back({path, std::move(*status)});
        } else {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    }
    return jobs;
}

}  // namespace velmarin::RemoteJobStore
