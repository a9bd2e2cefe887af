/*
 * Builds a repository's model folder by fetching its source files, converting them and swapping
 * the result into place. install pins the revision to one commit, lists and downloads at that
 * commit, and checks hashes; installFromFolder takes files already on disk instead. Both end in
 * convertAndSwap, which works in a hidden staging folder beside the installed one, so a failed
 * conversion leaves the installed copy alone. The marker gathers the revision, commit and source
 * hashes on the way, gets the hashes of the converted files last, and later lets install tell that
 * nothing has changed.
 */
#include "speech/models/ModelInstaller.h"

#include "speech/models/FileDownloader.h"
#include "speech/models/HFTreeLister.h"
#include "speech/models/ModelDownloadError.h"
#include "speech/models/ModelHub.h"
#include "speech/models/ModelNames.h"
#include "speech/models/ModelRegistry.h"
#include "speech/runtime/Model.h"
#include "speech/runtime/SpeakerModelConverter.h"
#include "support/CancellationError.h"
#include "support/ErrorText.h"
#include "support/JsonFile.h"
#include "support/Sha256.h"
#include "support/Url.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

namespace velmarin::ModelInstaller {
namespace fs = std::filesystem;
namespace {

using ModelCache::logger;

// The converter shared by the whole process. The mutex must be held for reading as well as for
// writing, since setConverter may run while an install is choosing its converter.
struct ConverterSlot {
    std::mutex mutex;
    Converter converter;
};
ConverterSlot& converterSlot() {
    static ConverterSlot slot;
    return slot;
}

// The converter in the options wins, then the shared one, then the built-in conversion. The result
// is a copy, so the lock is released before the long conversion starts, and a later setConverter
// doesn't affect one under way.
Converter converterOf(const Options& options) {
    if (options.convert) return options.convert;
    std::lock_guard lock(converterSlot().mutex);
    if (converterSlot().converter) return converterSlot().converter;
    return [](const fs::path& source, const fs::path& destination, std::stop_token stop) {
        convertSpeakerModels(source, destination, std::move(stop));
    };
}

void report(const Options& options, double fraction, DownloadPhase phase, std::int64_t done = 0, std::int64_t total = 0,
            int attempt = 0, int attempts = 0) {
    if (options.progress)
        options.progress(DownloadProgress{options.progressWeight * std::clamp(fraction, 0.0, 1.0), std::move(phase),
                                          done, total, attempt, attempts});
}

void throwIfStopped(const std::stop_token& stop) {
    if (stop.stop_requested()) throw CancellationError();
}

// Used for cleanup, often while another exception is being handled, so a failed removal is ignored
// and doesn't take that exception's place. A path that doesn't exist is fine too.
void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// For the folder name "x" and the suffix ".staging" this gives ".x.staging". Being a sibling of
// the installed folder normally keeps it on the same file system, which the renames in
// convertAndSwap depend on.
fs::path sideFolder(const fs::path& directory, const Repo& repo, std::string_view suffix) {
    return directory / ("." + repo.folderName() + std::string(suffix));
}

}  // namespace

// Loads each model and drops it again, since the only question is whether it throws. The
// parameters are not a model file, so they are parsed as JSON and must hold psi data as a string,
// which is not decoded here.
void verifyLoads(const fs::path& folder) {
    namespace names = ModelNames::OfflineDiarizer;
    for (const auto name : {names::segmentationFile, names::fbankFile, names::embeddingFile, names::pldaRhoFile}) {
        ModelCache::validateModelFileLayout(folder / name, std::string(name));
        (void)loadModel(folder / name);
    }
    const auto parameters = parseJson(readFile(folder / names::pldaParameters));
    // Each level is tested before it is indexed, because operator[] on a const JSON value requires
    // the key to exist. The pointer refers into parameters and is valid only as long as that
    // lives.
    const auto* psi = parameters.is_object() && parameters.contains("tensors") && parameters["tensors"].is_object() &&
                              parameters["tensors"].contains("psi") && parameters["tensors"]["psi"].is_object()
                          ? &parameters["tensors"]["psi"]
                          : nullptr;
    if (!psi || !psi->contains("data_base64") || !(*psi)["data_base64"].is_string())
        throw ModelFileError(ModelFileError::Kind::corruptFile, folder / names::pldaParameters,
                             "The PLDA parameters hold no psi values.");
}

// Must run after the converter has written all its files, because their hashes go into the marker.
// The marker is written last and atomically, so its presence means the files before it were
// complete.
void markConverted(const fs::path& folder, ModelCache::RevisionMarker marker) {
    marker.converted = ModelCache::convertedHashes(folder, ModelNames::OfflineDiarizer::requiredModels());
    writeFileAtomically(folder / ModelCache::revisionMarkerName, ModelCache::revisionMarkerText(marker));
}

namespace {

// Converts into a fresh staging folder, marks it, checks that it loads, and
// swaps it in. The installed folder is only touched by the two renames.
void convertAndSwap(const Repo& repo, const fs::path& sources, const fs::path& directory,
                    const ModelCache::RevisionMarker& marker, const Options& options, std::stop_token stop) {
    const fs::path staging = sideFolder(directory, repo, ".staging");
    const fs::path previous = sideFolder(directory, repo, ".previous");
    const fs::path installed = directory / repo.folderName();
    // Clears what an interrupted run may have left, so the marker never covers old files mixed
    // with new ones.
    removeQuietly(staging);
    try {
        throwIfStopped(stop);
        report(options, 0.8, DownloadPhase::converting());
        logger().info("Converting " + repo.rawValue() + " for this computer");
        converterOf(options)(sources, staging, stop);
        throwIfStopped(stop);
        // Marked while still in staging, so the swap below brings files and marker into place in
        // one rename.
        markConverted(staging, marker);
        report(options, 0.9, DownloadPhase::compiling(""));
        (options.verify ? options.verify : Verifier(verifyLoads))(staging);
        // The last point at which a stop is honoured. From here on the swap runs through, so that
        // a cancellation can't fall between its two renames.
        throwIfStopped(stop);
    } catch (...) {
        removeQuietly(staging);
        throw;
    }

    // A previous swap that died half way left the working folder here.
    if (!ModelCache::anythingAt(installed) && ModelCache::anythingAt(previous)) fs::rename(previous, installed);
    // By now the installed name is taken again if there was anything to restore, so what is left
    // under this name is an outdated copy. It has to go, or the rename below would meet a folder
    // that isn't empty.
    removeQuietly(previous);
    const bool hadInstalled = ModelCache::anythingAt(installed);
    // Moved aside instead of deleted, because a folder can't be renamed onto one that isn't empty,
    // and this copy is what gets put back if the second rename fails.
    if (hadInstalled) fs::rename(installed, previous);
    try {
        fs::rename(staging, installed);
    } catch (...) {
        if (hadInstalled) fs::rename(previous, installed);
        removeQuietly(staging);
        throw;
    }
    // The old copy is dropped only after the new one stands under the installed name.
    removeQuietly(previous);
    logger().info("Installed " + repo.rawValue() + " (converted) at " + installed.string());
    report(options, 1.0, DownloadPhase::compiling(""));
}

std::string hexOf(const fs::path& file) { return sha256FileHex(file); }

// True only when the marker names this revision and commit and holds the listed hash for each
// file. The size test catches extra entries that the loop over the listing would not see. A file
// listed without a hash makes the answer false, since there is nothing to compare.
bool sameSources(const std::optional<ModelCache::RevisionMarker>& marker, const std::string& revision,
                 const std::string& commit, const std::vector<RemoteFile>& files) {
    if (!marker || marker->revision != revision || marker->commit != commit) return false;
    if (marker->sha256.size() != files.size()) return false;
    return std::all_of(files.begin(), files.end(), [&](const RemoteFile& file) {
        const auto found = marker->sha256.find(file.path);
        return found != marker->sha256.end() && !file.sha256.empty() && found->second == file.sha256;
    });
}

}  // namespace

// Passing an empty converter brings the built-in conversion back. A converter given in the options
// still goes first.
void setConverter(Converter converter) {
    std::lock_guard lock(converterSlot().mutex);
    converterSlot().converter = std::move(converter);
}

// The repository is not consulted: the same four source names are returned for each one.
std::vector<std::string> sourceFiles(const Repo&) {
    return {SpeakerModelSources::segmentation, SpeakerModelSources::embedding, SpeakerModelSources::transform,
            SpeakerModelSources::plda};
}

// Turns a movable name such as "main" into a fixed commit, so the listing and all the downloads of
// an install agree even if the branch moves in the meantime.
std::string resolveCommit(const std::string& remotePath, const std::string& revision, const HubSession& session,
                          std::stop_token stop) {
    if (HFClient::offlineMode()) throw ModelDownloadError::networkDisabled("resolveCommit(" + remotePath + ")");
    const Url address = ModelRegistry::apiModels(remotePath, "revision/" + percentEncode(revision, ""));
    HttpRequest request;
    request.url = address.text();
    request.headers = HFClient::authorizationHeaders(address);
    request.idleTimeout = std::chrono::seconds(60);
    request.maxBodyBytes = 16 * 1024 * 1024;
    const HttpResponse response = session.http->send(request, stop);
    const int status = response.status;
    // Denied access and rate limits are picked out before the general failure test, which would
    // otherwise report them as plain failed downloads.
    if (status == 401 || status == 403) throw ModelDownloadError::accessDenied(remotePath, status);
    if (status == 429 || status == 503)
        throw ModelDownloadError::rateLimited(
            status, "Rate limited while resolving " + revision + " (HTTP " + std::to_string(status) + ")");
    if (!response.isSuccess())
        throw ModelDownloadError::downloadFailed(remotePath, std::make_exception_ptr(HttpStatusError(status)));
    HFClient::validateJSONResponse(response.body, remotePath);
    const auto record = parseJson(response.body);
    const auto sha = record.is_object() ? record.find("sha") : record.end();
    if (sha == record.end() || !sha->is_string()) throw ModelDownloadError::invalidResponse();
    const std::string& commit = sha->get_ref<const std::string&>();
    // Exactly 40 lowercase hex digits are accepted; 39 digits or an uppercase "A" count as an
    // invalid response. The value is then used as the revision for listing and fetching.
    const bool valid = commit.size() == 40 && std::all_of(commit.begin(), commit.end(), [](char c) {
                           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                       });
    if (!valid) throw ModelDownloadError::invalidResponse();
    return commit;
}

Outcome install(const Repo& repo, const fs::path& directory, const Options& options, std::stop_token stop) {
    if (HFClient::offlineMode()) throw ModelDownloadError::networkDisabled("install(" + repo.folderName() + ")");
    const HubSession& session = options.session ? *options.session : HFClient::session();
    const std::string remotePath = repo.remotePath();
    const std::string revision = ModelRegistry::mapRevision(remotePath, repo.revision());
    const std::vector<std::string> wanted = sourceFiles(repo);

    report(options, 0, DownloadPhase::listing());
    const std::string commit = resolveCommit(remotePath, revision, session, stop);
    const std::set<std::string> wantedSet(wanted.begin(), wanted.end());
    // Files must match a wanted name exactly, while a directory is entered if a wanted file lies
    // beneath it: for "a/b.bin" that is "a".
    const auto include = [&wantedSet](const std::string& path, bool isDirectory) {
        if (!isDirectory) return wantedSet.count(path) > 0;
        return std::any_of(wantedSet.begin(), wantedSet.end(),
                           [&](const std::string& file) { return file.rfind(path + "/", 0) == 0; });
    };
    std::vector<RemoteFile> files = HFTreeLister::listTree(remotePath, commit, "", include,
                                                           HFTreeLister::fetch(session), stop);
    // Checked before the first transfer, so a repository without one of the sources fails at once
    // and not after a long download.
    for (const auto& name : wanted)
        if (std::none_of(files.begin(), files.end(), [&](const RemoteFile& f) { return f.path == name; }))
            throw ModelDownloadError::modelNotFound(name);

    const fs::path installed = directory / repo.folderName();
    // Files made from the same sources count only while they open as model
    // files and are the bytes the conversion wrote.
    const auto installedMarker = ModelCache::readRevisionMarker(installed);
    const auto& converted = ModelNames::OfflineDiarizer::requiredModels();
    // The cheap marker comparison comes first, and the file checks run only if it holds. All three
    // must pass: unchanged sources don't help if a converted file was damaged afterwards.
    if (!options.force && sameSources(installedMarker, revision, commit, files) &&
        ModelHub::holdsInstalledCopy(repo, installed, converted) &&
        ModelCache::convertedFilesIntact(installed, installedMarker, converted)) {
        logger().info("Found " + repo.folderName() + " converted from " + commit + ", no download needed");
        report(options, 1.0, DownloadPhase::compiling(""));
        return Outcome::upToDate;
    }

    std::int64_t total = 0;
    // A negative size counts as 0, so it can't pull the total down.
    for (const auto& file : files) total += std::max<std::int64_t>(file.size, 0);
    logger().info("Downloading " + std::to_string(files.size()) + " files of " + repo.rawValue() + " at " + commit);

    // Kept when a transfer fails or is cancelled, so a later install can take up the files already
    // there.
    const fs::path downloads = sideFolder(directory, repo, ".download");
    ModelCache::RevisionMarker marker{revision, commit, {}};
    std::int64_t base = 0;
    const int count = static_cast<int>(files.size());
    for (int i = 0; i < count; ++i) {
        const RemoteFile& file = files[static_cast<std::size_t>(i)];
        const fs::path destination = downloads / file.path;
        // A transfer tried again says so until the file is in.
        std::atomic<int> attempt = 0;
        std::atomic<int> attempts = 0;
        std::atomic<std::int64_t> written = 0;
        // Downloads cover the first 0.8 of the install. With a total of 1000 bytes, 600 from
        // finished files and 150 of this one, done is 750 and the fraction 0.8 * 0.75 = 0.6. The
        // minimum stops a file longer than its listed size from passing the total.
        const auto reportBytes = [&] {
            const std::int64_t done = std::min(total, base + written.load());
            report(options, total > 0 ? 0.8 * static_cast<double>(done) / static_cast<double>(total) : 0,
                   DownloadPhase::downloading(i, count), done, total, attempt.load(), attempts.load());
        };
        const auto onBytes = [&](std::int64_t bytes, std::int64_t) {
            written = bytes;
            reportBytes();
        };
        const auto onRetry = [&](int number, int most) {
            attempts = most;
            attempt = number;
            reportBytes();
        };
        std::string hex;
        // At most two fetches per file. A first mismatch deletes the file, so the second round
        // can't find it again; a second mismatch deletes it and throws. A file listed without a
        // hash is accepted after one round.
        for (int round = 0; round < 2; ++round) {
            // A file kept from an earlier attempt counts only when its hash is the listed one.
            try {
                FileDownloader::ensure(file, remotePath, destination, commit, true, options.config, &session, onBytes,
                                       stop, onRetry);
            } catch (const HttpError&) {
                // The transfer's own failure, after its tries: which file it was goes with it.
                if (isCancellation(std::current_exception())) throw;
                throw ModelDownloadError::downloadFailed(file.path, std::current_exception());
            }
            hex = hexOf(destination);
            if (file.sha256.empty() || hex == file.sha256) break;
            logger().warning("SHA-256 of " + file.path + " differs from the listing; fetching it again");
            removeQuietly(destination);
            if (round == 1)
                throw ModelDownloadError::invalidArtifact(file.path, "SHA-256 differs from the published one");
        }
        // The hash computed from the bytes on disk is recorded, so a file listed without one still
        // gets an entry.
        marker.sha256[file.path] = hex;
        // Adds the listed size and not the bytes written, so that the sum ends exactly at the
        // total.
        base += std::max<std::int64_t>(file.size, 0);
        report(options, total > 0 ? 0.8 * static_cast<double>(base) / static_cast<double>(total) : 0.8,
               DownloadPhase::downloading(i + 1, count), std::min(base, total), total);
    }

    try {
        convertAndSwap(repo, downloads, directory, marker, options, stop);
    } catch (...) {
        // Files that did not convert are not kept for the next download to
        // take up again: it fetches them afresh.
        if (!isCancellation(std::current_exception())) removeQuietly(downloads);
        throw;
    }
    // The sources are no longer needed once the swap is done: later checks use the hashes in the
    // marker.
    removeQuietly(downloads);
    return Outcome::installed;
}

// Works from local files without the network, and converts each time without asking whether the
// installed copy is current. The chosen folder is tried first, then its parent, then its direct
// subfolders, and it is not removed afterwards.
void installFromFolder(const Repo& repo, const fs::path& sourceFolder, const fs::path& directory,
                       const Options& options, std::stop_token stop) {
    const std::vector<std::string> wanted = sourceFiles(repo);
    const auto holdsAll = [&](const fs::path& folder) {
        return std::all_of(wanted.begin(), wanted.end(), [&](const std::string& name) {
            std::error_code ignored;
            return fs::is_regular_file(folder / name, ignored);
        });
    };
    fs::path root = sourceFolder;
    // A folder dialog may hand over a subfolder of the downloaded repository
    // (the one highlighted as it was entered, such as "embedding").
    fs::path chosen = sourceFolder.lexically_normal();
    // "/m/repo/embedding/" has an empty last part, and its parent_path is only the same folder
    // without the slash. Dropping the slash first makes the parent taken below "/m/repo".
    if (!chosen.has_filename()) chosen = chosen.parent_path();  // a trailing "/"
    // The file system's root is its own parent, hence the comparison of the two. The parent is
    // tried only if the chosen folder doesn't hold the files itself.
    if (const fs::path above = chosen.parent_path(); !holdsAll(root) && above != chosen && holdsAll(above))
        root = above;
    if (!holdsAll(root)) {
        // Someone may pick the folder that holds the downloaded repository folder.
        std::error_code error;
        std::vector<fs::path> inner;
        // A folder that can't be listed sets the error and ends the loop, and so leads to the same
        // message as one without the files.
        for (fs::directory_iterator it(sourceFolder, error), end; !error && it != end; it.increment(error))
            if (holdsAll(it->path())) inner.push_back(it->path());
        // Directory order is unspecified, so sorting makes the choice repeatable when several
        // subfolders qualify: the first by path is taken.
        std::sort(inner.begin(), inner.end());
        if (inner.empty()) {
            std::string list;
            for (const auto& name : wanted) list += (list.empty() ? "" : ", ") + name;
            throw ModelFileError(ModelFileError::Kind::noSuchFile, sourceFolder,
                                 "The folder does not hold the downloaded speaker model files (" + list + ").");
        }
        root = inner.front();
    }
    // The commit stays empty because local files don't tell it. Loading compares only the revision
    // and accepts such a folder, but install compares the commit as well and will therefore fetch
    // and convert afresh.
    ModelCache::RevisionMarker marker{ModelRegistry::mapRevision(repo.remotePath(), repo.revision()), {}, {}};
    for (const auto& name : wanted) {
        throwIfStopped(stop);
        marker.sha256[name] = hexOf(root / name);
    }
    logger().info("Converting " + repo.rawValue() + " from files in " + root.string());
    convertAndSwap(repo, root, directory, marker, options, stop);
}

}  // namespace velmarin::ModelInstaller
