#pragma once

#include "speech/models/DownloadConfig.h"
#include "speech/models/DownloadProgress.h"
#include "speech/models/HFClient.h"
#include "speech/models/ModelCache.h"
#include "speech/models/Repo.h"

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

// Installs a repository whose published files are not the engine's own: the
// source files are fetched (or taken from a folder someone downloaded by
// hand), converted into a staging folder, checked by loading it, and only
// then swapped in for the installed folder. Any failure before the swap
// leaves the installed folder exactly as it was. Calls block the calling
// thread; two installs into one models folder at once are not coordinated.
namespace velmarin::ModelInstaller {

// Source files (hub layout) in, the engine's files out; throws what went wrong.
using Converter = std::function<void(const std::filesystem::path& sourceFolder,
                                     const std::filesystem::path& destinationFolder, std::stop_token stop)>;
// Throws when the folder's models would not load.
using Verifier = std::function<void(const std::filesystem::path& folder)>;

// The converter used when Options leave it empty; none puts back the real
// one. Process-wide, for tests and tools.
void setConverter(Converter converter);

struct Options {
    DownloadConfig config = DownloadConfig::defaults();
    // Fractions cover `progressWeight` of the whole (download 80 %, conversion
    // and check the rest); downloading reports carry byte counts.
    DownloadProgressHandler progress;
    double progressWeight = 1.0;
    // Null: HFClient::session().
    const HubSession* session = nullptr;
    Converter convert;  // empty: the process-wide converter
    Verifier verify;    // empty: every model file loads and the PLDA parameters parse
    // Converts again even when the installed folder was made from the very
    // files the hub lists now.
    bool force = false;
};

enum class Outcome { installed, upToDate };

// Throws when the converted models in the folder would not load: each model
// file loads (ModelLoadError, ModelFileError) and the PLDA parameters hold psi.
void verifyLoads(const std::filesystem::path& folder);
// Writes the folder's marker: `marker` with the SHA-256 of each converted
// file, which the models' load compares. Throws std::filesystem::filesystem_error.
void markConverted(const std::filesystem::path& folder, ModelCache::RevisionMarker marker);

// The hub paths of the repository's source files.
std::vector<std::string> sourceFiles(const Repo& repo);

// Resolves the repository's revision to a commit, lists the source files at
// that commit, and, unless the installed folder's marker names the same
// commit and hashes (and `force` is off), fetches each file into
// <directory>/.<folderName>.download (checked against the listed SHA-256),
// converts, checks and swaps the result in as <directory>/<folderName> with a
// marker naming the revision, the commit and the SHA-256 of each source and
// each converted file. Throws
// ModelDownloadError (networkDisabled offline before any request,
// accessDenied for 401/403, modelNotFound for a source file the hub lacks,
// invalidArtifact for a file whose hash differs), the converter's and the
// check's errors, and a cancellation.
Outcome install(const Repo& repo, const std::filesystem::path& directory, const Options& options,
                std::stop_token stop = {});

// The same from files someone fetched by hand: `sourceFolder` holds them in
// the hub's layout (or is the folder above one that does). No network.
void installFromFolder(const Repo& repo, const std::filesystem::path& sourceFolder,
                       const std::filesystem::path& directory, const Options& options, std::stop_token stop = {});

// The commit a revision names now: the hub's model record at that revision.
// Throws as `install` does for the listing.
std::string resolveCommit(const std::string& remotePath, const std::string& revision, const HubSession& session,
                          std::stop_token stop = {});

}  // namespace velmarin::ModelInstaller
