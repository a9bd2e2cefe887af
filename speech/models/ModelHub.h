#pragma once

#include "speech/models/DownloadConfig.h"
#include "speech/models/DownloadProgress.h"
#include "speech/models/HFClient.h"
#include "speech/models/Repo.h"
#include "speech/runtime/Model.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace velmarin::ModelHub {

// (path, is a folder) → whether the listing enters or keeps it.
using IncludeRule = std::function<bool(const std::string& path, bool isDirectory)>;

// Fetches one repository into <to>/<folderName>, one file at a time in listing
// order: lists what the required names (and `additionalModelNames`) need,
// prepares the folder for the revision, has the file downloader make each file
// present, then checks that every required name is there. Blocks the calling
// thread. Throws ModelDownloadError::networkDisabled (offline, nothing touched),
// ModelDownloadError::modelNotFound (a required name still missing, the first in
// ascending order), ModelDownloadError::invalidResponse (a listed path that would
// land outside the repository folder), and passes on the listing's, the
// folder preparation's and the file downloader's errors unchanged.
// `configuration` null: HFClient::session().
void download(const Repo& repo, const std::filesystem::path& to, const std::optional<std::string>& variant,
              const std::set<std::string>& additionalModelNames, const DownloadConfig& config,
              const DownloadProgressHandler& progressHandler, const HubSession* configuration = nullptr,
              std::stop_token stop = {});

// The rule of the main listing: required bundles and files (each pattern is a
// required name, under the sub-path when there is one, followed by "/"), the
// folders that lead to them, and small descriptive files beside them.
IncludeRule repoIncludeRule(const std::optional<std::string>& subPath, const std::vector<std::string>& patterns);

// Where a model is asked to run. Every model runs on the CPU here; the value
// is kept for the callers' log lines.
enum class ComputeUnits { cpuOnly, cpuAndGPU, all, cpuAndNeuralEngine };
std::string computeUnitsName(ComputeUnits units);

using LoadedModels = std::map<std::string, std::shared_ptr<const Model>>;

// Makes the repository's files present in <directory>/<folderName> at its
// revision (installing when the marker or a file is missing: downloaded and
// converted for a repository that converts), then loads each named model
// file in order, each compared with the SHA-256 its marker records for it
// (ModelLoadError::Kind::changed). A failure other than a cancellation, a transient network
// error or offline mode installs afresh (a converting repository through a
// staging folder that replaces the installed one only once it loads; any
// other by deleting its folder) and tries once more; after a second failure
// the failure is diagnosed and the second error is thrown. For a converting
// repository whose folder held files that could not be used as they stood
// (unmarked, incomplete or not loading) and that could not be installed
// afresh, the error is ModelFileError::Kind::damagedInstall naming the
// folder, whatever stopped the new install (the network included). Blocks
// the calling thread.
LoadedModels loadModels(const Repo& repo, const std::vector<std::string>& modelNames,
                        const std::filesystem::path& directory, ComputeUnits units,
                        const std::optional<std::string>& variant, const DownloadConfig& config,
                        const DownloadProgressHandler& progressHandler, std::stop_token stop = {});

// One attempt of loadModels, without recovery.
LoadedModels loadModelsOnce(const Repo& repo, const std::vector<std::string>& modelNames,
                            const std::filesystem::path& directory, ComputeUnits units,
                            const std::optional<std::string>& variant, const DownloadConfig& config,
                            const DownloadProgressHandler& progressHandler, std::stop_token stop = {});

// Whether the repository folder's marker names `expected` (a missing or
// unreadable marker never does).
bool revisionMatches(const std::filesystem::path& repoFolder, const std::string& expected);

// Whether the folder holds an installed copy that loads as it stands: its
// marker names the repository's revision as mapped now and every name in
// `expected` is there, each model file with the header and size of one (of
// the architecture its name calls for). Never throws.
bool holdsInstalledCopy(const Repo& repo, const std::filesystem::path& repoFolder,
                        const std::set<std::string>& expected);
// Why a folder holding some of the repository's files is no installed copy,
// in words for people ("they are not marked as installed", "FBank.gguf is cut
// short (1 KB of 2 MB)"); none when it is one or holds nothing of it. Never throws.
std::optional<std::string> installedCopyProblem(const Repo& repo, const std::filesystem::path& repoFolder,
                                                const std::set<std::string>& expected);

// Logs whether the cached files are smaller than the published ones. Never throws.
void logLoadFailureSizeDiagnosis(const Repo& repo, const std::filesystem::path& directory,
                                 const std::set<std::string>& requiredFiles, std::stop_token stop = {});

// Deletes <directory>/<folderName>; throws std::filesystem::filesystem_error,
// also when the folder is missing.
void clearCache(const Repo& repo, const std::filesystem::path& directory);

// Classifies a failed first attempt as loadModels does; true when a second
// attempt is due. Logs its verdict. A repository that is converted on install
// keeps its folder (the second attempt converts again into a staging folder);
// any other is purged.
bool recoverAfterFirstFailure(const std::exception_ptr& error, const std::filesystem::path& repoFolder, bool converts);

}  // namespace velmarin::ModelHub
