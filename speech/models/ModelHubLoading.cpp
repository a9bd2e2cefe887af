/*
 * Loads a repository's models from a local folder, downloading or installing them first when the
 * folder's marker or files don't fit the wanted revision. loadModels makes one attempt through
 * loadOnce, asks recoverAfterFirstFailure whether a second is worth making, and for a converting
 * repository forces a fresh install before it. The revision marker ties these steps together: an
 * install writes it, and the checks here compare it before they accept any files. When a
 * converting repository's folder held files beforehand and can't be replaced, the error describes
 * that folder and the cause goes to the log.
 */
#include "speech/models/HFTreeLister.h"
#include "speech/models/ModelCache.h"
#include "speech/models/ModelDownloadError.h"
#include "speech/models/ModelHub.h"
#include "speech/models/ModelInstaller.h"
#include "speech/models/ModelNames.h"
#include "speech/models/ModelRegistry.h"
#include "speech/models/RetryPolicy.h"
#include "speech/models/SystemInfo.h"
#include "speech/runtime/ModelLoadError.h"
#include "support/CancellationError.h"
#include "support/ErrorText.h"
#include "support/PointDecimal.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

namespace velmarin::ModelHub {
namespace fs = std::filesystem;
namespace {

using ModelCache::logger;

}  // namespace

// A folder counts at the expected revision only when its marker says so. A
// folder without a marker was not made by an install (the files are converted
// here, and every install marks its folder), so it is stale for "main" too.
bool revisionMatches(const fs::path& repoFolder, const std::string& expected) {
    // The comparison is on exact text, so callers here pass the revision after
    // ModelRegistry::mapRevision, which is also the form an install writes into the marker.
    const auto marker = ModelCache::readRevisionMarker(repoFolder);
    return marker && marker->revision == expected;
}

namespace {

// What keeps each expected file from being what its name says (model files
// by header and size, the PLDA parameters by their content), in name order.
std::vector<std::string> fileProblems(const fs::path& repoFolder, const std::set<std::string>& expected) {
    std::vector<std::string> problems;
    // Names that are neither .gguf files nor the PLDA parameters are only asked to exist. Each
    // name adds at most one problem, so an empty result means every expected name passed.
    for (const auto& name : expected) {
        std::optional<std::string> problem;
        if (name.ends_with(".gguf"))
            problem = ModelCache::modelFileProblem(repoFolder / name, name,
                                                   ModelNames::OfflineDiarizer::expectedArchitecture(name));
        else if (name == ModelNames::OfflineDiarizer::pldaParameters)
            problem = ModelCache::parametersFileProblem(repoFolder / name, name);
        else if (!ModelCache::anythingAt(repoFolder / name))
            problem = name + " is missing";
        if (problem) problems.push_back(std::move(*problem));
    }
    return problems;
}

}  // namespace

// A yes or no for callers that only need to decide whether to install: an exception while reading
// the marker or the files counts as no, so an unreadable folder leads to a fresh install instead
// of ending the check.
bool holdsInstalledCopy(const Repo& repo, const fs::path& repoFolder, const std::set<std::string>& expected) {
    try {
        // The revision is compared first, and a mismatch skips opening the model files altogether.
        return revisionMatches(repoFolder, ModelRegistry::mapRevision(repo.remotePath(), repo.revision())) &&
               fileProblems(repoFolder, expected).empty();
    } catch (...) {
        return false;
    }
}

// Gives the reason that holdsInstalledCopy leaves out. An empty result has two meanings, a folder
// with nothing of ours in it or a copy with no fault found, so a caller that must tell them apart
// needs localCopy.
std::optional<std::string> installedCopyProblem(const Repo& repo, const fs::path& repoFolder,
                                                const std::set<std::string>& expected) {
    try {
        const auto marker = ModelCache::readRevisionMarker(repoFolder);
        const bool anyFile = std::any_of(expected.begin(), expected.end(), [&](const std::string& name) {
            return ModelCache::anythingAt(repoFolder / name);
        });
        // Neither a marker nor an expected file means nothing was installed, which is no fault.
        // Once one expected file is there without a marker, the next line reports it.
        if (!marker && !anyFile) return std::nullopt;
        if (!marker) return "they are not marked as installed";
        if (marker->revision != ModelRegistry::mapRevision(repo.remotePath(), repo.revision()))
            return "they were made from another revision of " + repo.remotePath();
        const auto problems = fileProblems(repoFolder, expected);
        if (problems.empty()) return std::nullopt;
        std::string joined;
        // The separator goes in front of every problem but the first, so "a is missing" and "b is
        // missing" become "a is missing; b is missing".
        for (const auto& problem : problems) joined += (joined.empty() ? "" : "; ") + problem;
        return joined;
    } catch (...) {
        return "they can't be read";
    }
}

namespace {

// What stood in the repository folder before a load.
enum class LocalCopy { none, installed, unusable };

// Only a marker or an expected name makes a folder unusable. A folder holding nothing but
// unrelated files still counts as none, so a failed first install there is not blamed on earlier
// files.
LocalCopy localCopy(const Repo& repo, const fs::path& repoFolder, const std::set<std::string>& expected) {
    if (holdsInstalledCopy(repo, repoFolder, expected)) return LocalCopy::installed;
    if (ModelCache::readRevisionMarker(repoFolder)) return LocalCopy::unusable;
    for (const auto& name : expected)
        if (ModelCache::anythingAt(repoFolder / name)) return LocalCopy::unusable;
    return LocalCopy::none;
}

// What the folder's load failed on, naming the file.
std::string loadFailureWords(const std::exception_ptr& failure) {
    // Rethrowing is the way to branch on the type held by an exception_ptr. The pointer must hold
    // an exception, because rethrowing a null one is undefined.
    try {
        std::rethrow_exception(failure);
    } catch (const ModelLoadError& error) {
        return error.path().filename().string() + ": " + error.detail();
    } catch (...) {
        return errorText(failure, "unknown error");
    }
}

// A folder's own fault, named as one: no network failure met while trying to
// replace it is what a person needs to hear about. `loadFailure`: what the
// installed folder failed with, for the reason when its files look whole.
ModelFileError damagedInstall(const Repo& repo, const fs::path& repoFolder, const std::set<std::string>& expected,
                              const std::exception_ptr& cause, const std::exception_ptr& loadFailure) {
    // The error built below carries the folder's problem and not the cause, so this log entry is
    // where the failed replacement's own words are kept.
    logger().error("The models at " + repoFolder.string() + " can't be used as they are and were not installed " +
                   "afresh: " + errorText(cause, "unknown error"));
    return ModelFileError(ModelFileError::Kind::damagedInstall, repoFolder,
                          ModelCache::damagedInstallDescription(repoFolder),
                          installedCopyProblem(repo, repoFolder, expected).value_or(loadFailureWords(loadFailure)));
}

std::set<std::string> expectedNames(const Repo& repo, const std::vector<std::string>& modelNames,
                                    const std::optional<std::string>& variant) {
    // Joins what the repository needs with what the caller asked for. The set drops names found in
    // both, so two required names and a request for one of them plus a new one give three.
    std::set<std::string> names = ModelNames::getRequiredModelNames(repo, variant);
    names.insert(modelNames.begin(), modelNames.end());
    return names;
}

ModelInstaller::Options installOptions(const DownloadConfig& config, const DownloadProgressHandler& progress,
                                       bool force) {
    ModelInstaller::Options options;
    options.config = config;
    options.progress = progress;
    // An install fills the first half of the bar and loading the second: an install that is 0.8
    // done shows as 0.4 of the whole.
    options.progressWeight = 0.5;
    options.force = force;
    return options;
}

std::string quotedList(const std::vector<std::string>& names) {
    std::string text = "[";
    // Two names come out as ["a", "b"], and an empty list as [].
    for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", \"" : "\"") + names[i] + "\"";
    return text + "]";
}

void report(const DownloadProgressHandler& handler, double fraction, DownloadPhase phase) {
    if (handler) handler(DownloadProgress{fraction, std::move(phase)});
}

}  // namespace

std::string computeUnitsName(ComputeUnits units) {
    switch (units) {
    case ComputeUnits::cpuOnly: return ".cpuOnly";
    case ComputeUnits::cpuAndGPU: return ".cpuAndGPU";
    case ComputeUnits::all: return ".all";
    case ComputeUnits::cpuAndNeuralEngine: return ".cpuAndNeuralEngine";
    }
    // Reached only by a value that matches none of the enumerators, such as one cast from an
    // integer. Without a default case, compilers can warn when a new enumerator is not handled
    // above.
    return ".unknown";
}

namespace {

// One attempt; `installed` tells whether it ran an install (whatever came of it).
LoadedModels loadOnce(const Repo& repo, const std::vector<std::string>& modelNames, const fs::path& directory,
                      const std::optional<std::string>& variant, const DownloadConfig& config,
                      const DownloadProgressHandler& progressHandler, std::stop_token stop, bool& installed) {
    // Cleared at the start and set just before the install call, not after it, so the caller also
    // sees true when the install itself throws.
    installed = false;
    SystemInfo::logOnce(logger());
    fs::create_directories(directory);
    const fs::path repoFolder = directory / repo.folderName();
    const std::string expectedRevision = ModelRegistry::mapRevision(repo.remotePath(), repo.revision());
    const std::set<std::string> required = ModelNames::getRequiredModelNames(repo, variant);
    // Names the caller wants beyond the required ones. They are handed to download separately,
    // along with the variant; the converting branch doesn't use them, as its install produces a
    // fixed set of files.
    std::set<std::string> extra;
    for (const auto& name : modelNames)
        if (!required.count(name)) extra.insert(name);
    const std::set<std::string> expected = expectedNames(repo, modelNames, variant);

    // Ends in a throw every time, so the offline branches below never go on to the loading loop.
    // The list is taken by value because it is sorted here before being logged.
    auto offlineFailure = [&](std::vector<std::string> missing) {
        std::sort(missing.begin(), missing.end());
        logger().error("Offline mode: required models missing at " + repoFolder.string() + ": " + quotedList(missing));
        throw ModelDownloadError::modelMissing(repo.folderName(), missing);
    };
    auto downloadRepository = [&] {
        logger().info("Models not found in cache at " + repoFolder.string());
        if (repo.convertsOnInstall()) {
            installed = true;
            ModelInstaller::install(repo, directory, installOptions(config, progressHandler, false), stop);
        } else
            download(repo, directory, variant, extra, config, progressHandler, nullptr, stop);
    };

    // A matching marker alone is not enough, since a file may have been removed after the install.
    // With the right revision only the absent names matter; with the wrong one the whole
    // repository is fetched.
    if (revisionMatches(repoFolder, expectedRevision)) {
        const auto missing = ModelCache::missingModels(repoFolder, expected);
        if (missing.empty()) {
            logger().info("Found " + repo.folderName() + " locally, no download needed");
            report(progressHandler, 0.5, DownloadPhase::downloading(0, 0));
        } else if (HFClient::offlineMode()) {
            offlineFailure(missing);
        } else {
            downloadRepository();
        }
    } else if (HFClient::offlineMode()) {
        // With no marker for this revision, files that are present can't be vouched for, so every
        // expected name is reported missing even if some stand in the folder.
        offlineFailure(std::vector<std::string>(expected.begin(), expected.end()));
    } else {
        downloadRepository();
    }

    LoadedModels models;
    const auto count = static_cast<double>(modelNames.size());
    // Read after the download step, because that step may have replaced the folder together with
    // its marker.
    const auto marker = ModelCache::readRevisionMarker(repoFolder);
    for (std::size_t i = 0; i < modelNames.size(); ++i) {
        const std::string& name = modelNames[i];
        // Cancellation is looked at between models, so a load already under way runs to its end
        // first.
        if (stop.stop_requested()) throw CancellationError();
        const fs::path file = repoFolder / name;
        ModelCache::validateModelFileLayout(file, name);
        // The fraction is where this model starts: the second of four reports 0.5 + 0.5 * 1 / 4 =
        // 0.625. An empty list never enters the loop, so the division by a zero count doesn't
        // happen.
        report(progressHandler, 0.5 + 0.5 * static_cast<double>(i) / count, DownloadPhase::compiling(name));
        const auto started = std::chrono::steady_clock::now();
        models[name] = loadModel(file);
        // After the load, whose words for what it finds are the more telling.
        ModelCache::checkConvertedFile(file, marker);
        const double milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        logger().info("Compiled model " + name + " in " + fixedDecimal(milliseconds, 2) +
                      " ms :: " + SystemInfo::summary());
    }
    report(progressHandler, 1.0, DownloadPhase::compiling(""));
    return models;
}

}  // namespace

// A single attempt with no recovery. The compute units are accepted but not used, and whether an
// install ran is dropped; loadModels calls loadOnce directly for its first attempt because it
// needs that flag.
LoadedModels loadModelsOnce(const Repo& repo, const std::vector<std::string>& modelNames, const fs::path& directory,
                            ComputeUnits, const std::optional<std::string>& variant, const DownloadConfig& config,
                            const DownloadProgressHandler& progressHandler, std::stop_token stop) {
    bool installed = false;
    return loadOnce(repo, modelNames, directory, variant, config, progressHandler, std::move(stop), installed);
}

// Returns true when a second attempt makes sense, and for a repository that doesn't convert it has
// by then purged the folder. The offline, cancellation and network checks must stay ahead of the
// purge: in those cases the files on disk may be whole or half downloaded, and deleting them would
// cost a full transfer.
bool recoverAfterFirstFailure(const std::exception_ptr& error, const fs::path& repoFolder, bool converts) {
    const std::string description = errorText(error, "unknown error");
    if (HFClient::offlineMode()) {
        logger().warning("Offline mode: load failed and re-download blocked. " + description);
        return false;
    }
    if (RetryPolicy::isCancellation(error)) {
        logger().info("Load cancelled; preserving model cache. " + description);
        return false;
    }
    if (RetryPolicy::isRetryable(error)) {
        logger().warning("Load failed with transient network error; preserving model cache for resume. " + description);
        return false;
    }
    logger().warning("First load failed: " + description);
    if (converts) {
        // The installed folder stays until a fresh conversion has loaded.
        logger().info("Downloading and converting again\u2026");
        return true;
    }
    logger().info("Deleting cache and re-downloading\u2026");
    ModelCache::purgeCorruptedCache(repoFolder);
    return true;
}

LoadedModels loadModels(const Repo& repo, const std::vector<std::string>& modelNames, const fs::path& directory,
                        ComputeUnits units, const std::optional<std::string>& variant, const DownloadConfig& config,
                        const DownloadProgressHandler& progressHandler, std::stop_token stop) {
    SystemInfo::logOnce(logger());
    const fs::path repoFolder = directory / repo.folderName();
    const std::set<std::string> expected = expectedNames(repo, modelNames, variant);
    // Files that stood there and still failed are the folder's fault, not the
    // network's, even when installing afresh then fails for want of a network.
    const bool converts = repo.convertsOnInstall();
    // Has to be worked out before the first attempt, which may itself put files into the folder or
    // replace them.
    const bool hadFiles = converts && localCopy(repo, repoFolder, expected) != LocalCopy::none;
    bool installedFirst = false;
    std::exception_ptr firstFailure;
    try {
        return loadOnce(repo, modelNames, directory, variant, config, progressHandler, stop, installedFirst);
    } catch (...) {
        const auto first = std::current_exception();
        firstFailure = first;
        if (!recoverAfterFirstFailure(first, repoFolder, converts)) {
            // A cancellation goes out unchanged, so callers can still recognise it. Other
            // failures, network ones included, are turned into the folder's fault when files stood
            // there before.
            if (hadFiles && !RetryPolicy::isCancellation(first))
                throw damagedInstall(repo, repoFolder, expected, first, first);
            throw;
        }
        // That attempt was already the fresh install: the same files would
        // only be fetched and converted again to fail the same way.
        if (converts && installedFirst) {
            logger().error("Couldn't install " + repo.folderName() + " afresh: " + errorText(first, "unknown error"));
            if (hadFiles) throw damagedInstall(repo, repoFolder, expected, first, first);
            throw;
        }
    }
    bool installedAfresh = false;
    try {
        if (converts) {
            // Forced, because the marker and files may look right although the models failed to
            // load, and an unforced install could then answer that nothing needs doing.
            ModelInstaller::install(repo, directory, installOptions(config, progressHandler, true), stop);
            installedAfresh = true;
        }
        // After a forced install this normally finds the marker and files in place and goes
        // straight to loading. Otherwise the folder was purged, and this call downloads it again.
        return loadModelsOnce(repo, modelNames, directory, units, variant, config, progressHandler, stop);
    } catch (...) {
        const auto second = std::current_exception();
        if (RetryPolicy::isCancellation(second)) throw;
        if (!converts) {
            logLoadFailureSizeDiagnosis(repo, directory, expected, stop);
        } else if (installedAfresh) {
            logger().error("Load still failing after " + repo.folderName() +
                           " was downloaded and converted again; the converted files do not load on this computer.");
        } else {
            logger().error("Couldn't download and convert " + repo.folderName() +
                           " again: " + errorText(second, "unknown error"));
        }
        // Once the fresh install has gone through, the earlier files are gone and the new failure
        // goes out as it is. Before that point the old folder is still the one in use, so its
        // first failure supplies the reason if its files show no problem.
        if (hadFiles && !installedAfresh) throw damagedInstall(repo, repoFolder, expected, second, firstFailure);
        throw;
    }
}

// Only writes to the log: it runs while another exception is being handled, so whatever goes wrong
// in the listing is caught and logged, leaving the load's own error for the caller to rethrow.
void logLoadFailureSizeDiagnosis(const Repo& repo, const fs::path& directory,
                                 const std::set<std::string>& requiredFiles, std::stop_token stop) {
    // The hub publishes a converting repository's source files, not the
    // converted ones: their sizes say nothing about these.
    if (HFClient::offlineMode() || repo.convertsOnInstall()) return;
    try {
        const fs::path repoFolder = directory / repo.folderName();
        const std::string revision = ModelRegistry::mapRevision(repo.remotePath(), repo.revision());
        const auto subPath = repo.subPath();
        std::vector<std::string> targets;
        for (const auto& name : requiredFiles) targets.push_back(subPath ? *subPath + "/" + name : name);
        // Accepts a target, anything beneath it, and the directories leading to it. For the target
        // "a/b", the path "a/b/c" is taken and the directory "a" is entered, while "a/bc" is
        // refused because the slash is part of the comparison.
        const auto include = [&targets](const std::string& path, bool isDirectory) {
            for (const auto& target : targets) {
                if (path == target || path.rfind(target + "/", 0) == 0) return true;
                if (isDirectory && target.rfind(path + "/", 0) == 0) return true;
            }
            return false;
        };
        const auto listed = HFTreeLister::listTree(repo.remotePath(), revision, subPath.value_or(""), include,
                                                   HFTreeLister::fetch(HFClient::session()), stop);
        const auto undersized = ModelCache::undersizedFiles(listed, repoFolder, subPath);
        if (!undersized.empty()) {
            std::string joined;
            for (std::size_t i = 0; i < undersized.size(); ++i) joined += (i ? ", " : "") + undersized[i];
            logger().error("Load still failing and " + std::to_string(undersized.size()) + " " + repo.folderName() +
                           " file(s) are smaller than their published HuggingFace size \u2014 the cache is truncated; "
                           "clear it (ModelHub.clearCache) and re-download: " +
                           joined);
        } else {
            logger().error("Load still failing but all " + std::to_string(listed.size()) + " required " +
                           repo.folderName() +
                           " files match their published HuggingFace sizes \u2014 the download is intact and "
                           "re-downloading cannot fix this. The model likely cannot run on this hardware/OS (see issue "
                           "#828); try a different precision or variant.");
        }
    } catch (...) {
        logger().warning("Load-failure size diagnosis unavailable: " +
                         errorText(std::current_exception(), "unknown error"));
    }
}

void clearCache(const Repo& repo, const fs::path& directory) {
    const fs::path folder = directory / repo.folderName();
    // remove_all treats an absent path as success, so absence is tested here to give the caller an
    // error. symlink_status doesn't follow links, so a link whose target is gone still counts as
    // present and is removed.
    if (!fs::exists(fs::symlink_status(folder)))
        throw fs::filesystem_error("No such folder", folder,
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    fs::remove_all(folder);
}

}  // namespace velmarin::ModelHub
