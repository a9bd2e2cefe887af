/*
 * Downloads one repository in stages: work out the required names, list the remote files under an
 * include rule, map each to a local path, prepare the folder, fetch the files one by one, then
 * check that the required names exist. Listing and path checks come before the folder is touched,
 * because preparing it may delete a copy of another revision. The files and their destinations are
 * parallel vectors sharing one index. Byte counts run alongside the loop and feed the progress
 * reports.
 */
#include "speech/models/ModelHub.h"

#include "speech/SpeechLog.h"
#include "speech/models/FileDownloader.h"
#include "speech/models/HFTreeLister.h"
#include "speech/models/ModelCache.h"
#include "speech/models/ModelDownloadError.h"
#include "speech/models/ModelNames.h"
#include "speech/models/ModelRegistry.h"
#include "speech/models/ProgressReporter.h"

#include <algorithm>
#include <limits>

namespace velmarin::ModelHub {
namespace fs = std::filesystem;
namespace {

using ModelCache::logger;

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The size check must come first: with a shorter text the subtraction would wrap and substr would
// throw.
bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// True for the bundle folder itself ("A.mlmodelc") and for anything beneath it
// ("A.mlmodelc/x/y.bin").
bool insideModelBundle(std::string_view path) {
    return endsWith(path, ".mlmodelc") || endsWith(path, ".mlpackage") ||
           path.find(".mlmodelc/") != std::string_view::npos || path.find(".mlpackage/") != std::string_view::npos;
}

std::string lastComponent(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Clamps at the int64 maximum instead of overflowing. b must not be negative, or the subtraction
// itself could overflow; callers clamp sizes to 0 first.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    return a > std::numeric_limits<std::int64_t>::max() - b ? std::numeric_limits<std::int64_t>::max() : a + b;
}

}  // namespace

IncludeRule repoIncludeRule(const std::optional<std::string>& subPath, const std::vector<std::string>& patterns) {
    // Captured by value, since the returned rule outlives the arguments it was made from.
    return [subPath, patterns](const std::string& path, bool isDirectory) {
        auto anyPattern = [&](auto&& test) { return std::any_of(patterns.begin(), patterns.end(), test); };
        auto covers = [&](const std::string& text) {
            return anyPattern([&](const std::string& p) { return startsWith(text, p); });
        };
        // True for a pattern's ancestors and for the pattern's own folder: "a" and "a/B.mlmodelc"
        // both lead to "a/B.mlmodelc/".
        auto leadsToPattern = [&] {
            return anyPattern([&](const std::string& p) { return startsWith(p, path + "/"); });
        };
        if (isDirectory) {
            if (!subPath) return patterns.empty() || covers(path) || leadsToPattern();
            // Must precede the sub-path test below, which would let the listing into every bundle
            // under the sub-path, required or not.
            if (insideModelBundle(path) && !patterns.empty()) return covers(path + "/") || leadsToPattern();
            return path == *subPath || startsWith(path, *subPath + "/") ||
                   (!patterns.empty() && (covers(path) || leadsToPattern()));
        }
        if (!subPath) {
            // Patterns end in "/", so a required plain file never starts with one; adding the
            // slash to the path makes "vocab.bin" equal the pattern "vocab.bin/".
            return patterns.empty() || covers(path) ||
                   anyPattern([&](const std::string& p) { return path + "/" == p; }) || endsWith(path, ".json") ||
                   endsWith(path, ".txt");
        }
        if (!startsWith(path, *subPath + "/")) return false;
        // Decided before the extension test, so a .json or .bin inside a bundle that is not
        // required stays out.
        if (insideModelBundle(path)) return patterns.empty() || covers(path);
        return patterns.empty() || covers(path) || endsWith(path, ".json") || endsWith(path, ".model") ||
               endsWith(path, ".bin");
    };
}

void download(const Repo& repo, const fs::path& to, const std::optional<std::string>& variant,
              const std::set<std::string>& additionalModelNames, const DownloadConfig& config,
              const DownloadProgressHandler& progressHandler, const HubSession* configuration, std::stop_token stop) {
    const std::string folderName = repo.folderName();
    if (HFClient::offlineMode()) throw ModelDownloadError::networkDisabled("download(" + folderName + ")");
    logger().info("Downloading " + folderName + " from HuggingFace...");
    const HubSession& session = configuration ? *configuration : HFClient::session();

    const fs::path repoFolder = to / folderName;
    const std::string remotePath = repo.remotePath();
    const std::string revision = ModelRegistry::mapRevision(remotePath, repo.revision());
    std::set<std::string> required = ModelNames::getRequiredModelNames(repo, variant);
    required.insert(additionalModelNames.begin(), additionalModelNames.end());
    const std::optional<std::string> subPath = repo.subPath();
    std::vector<std::string> patterns;
    // The closing slash keeps a name from matching a longer sibling: "v2/Enc/" covers "v2/Enc/x"
    // but not "v2/Enc2/x".
    for (const auto& name : required) patterns.push_back((subPath ? *subPath + "/" : std::string()) + name + "/");

    if (progressHandler) progressHandler(DownloadProgress{0, DownloadPhase::listing()});
    const auto fetch = HFTreeLister::fetch(session);
    std::vector<RemoteFile> files = HFTreeLister::listTree(remotePath, revision, subPath.value_or(""),
                                                           repoIncludeRule(subPath, patterns), fetch, stop);

    if (subPath) {
        // Plain files a repository keeps at its root rather than under the sub-path.
        std::set<std::string> listedNames;
        for (const auto& file : files) listedNames.insert(lastComponent(file.path));
        std::set<std::string> selected;
        for (const auto& name : required)
            if (!endsWith(name, ".mlmodelc") && !endsWith(name, ".mlpackage") &&
                !listedNames.count(lastComponent(name)))
                selected.insert(name);
        if (!selected.empty()) {
            auto extra = HFTreeLister::listTree(
                remotePath, revision, "",
                [&selected](const std::string& path, bool isDirectory) {
                    // Refusing every folder keeps this second listing at the repository's root.
                    return !isDirectory && selected.count(lastComponent(path)) > 0;
                },
                fetch, stop);
            files.insert(files.end(), extra.begin(), extra.end());
        }
    }

    // Where each file lands; a name that would leave the folder refuses the listing.
    std::vector<fs::path> destinations;
    for (const auto& file : files) {
        std::string relative = file.path;
        // Local files lie without the sub-path, "v2/Enc/x" landing at "Enc/x", because the final
        // check looks for the bare required names directly in the repository folder.
        if (subPath && startsWith(relative, *subPath + "/")) relative.erase(0, subPath->size() + 1);
        if (!isSafeRelativePath(relative)) throw ModelDownloadError::invalidResponse();
        destinations.push_back(repoFolder / relative);
    }

    ModelCache::prepareForDownload(repoFolder, revision);
    logger().info("Found " + std::to_string(files.size()) + " files to download");
    std::int64_t totalBytes = 0;
    // Negative sizes count as 0, here and in the running sum below, so the two stay comparable.
    for (const auto& file : files) totalBytes = saturatingAdd(totalBytes, std::max<std::int64_t>(file.size, 0));

    const ProgressReporter reporter{progressHandler, 0.5};
    const int count = static_cast<int>(std::min<std::size_t>(files.size(), std::numeric_limits<int>::max()));
    std::int64_t baseBytes = 0;
    for (int i = 0; i < count; ++i) {
        const RemoteFile& file = files[static_cast<std::size_t>(i)];
        // baseBytes is the size of the files already dealt with, the starting point for this
        // file's live progress.
        const auto onBytes = reporter.liveBytesCallback(baseBytes, totalBytes, i, count);
        const auto outcome = FileDownloader::ensure(file, remotePath, destinations[static_cast<std::size_t>(i)],
                                                    revision, true, config, &session, onBytes.value_or(nullptr), stop);
        if (outcome == FileDownloader::Outcome::createdEmpty) continue;
        // Files already present count too, though they send no report of their own; otherwise the
        // fraction would never reach 1 after a resumed download.
        baseBytes = saturatingAdd(baseBytes, std::max<std::int64_t>(file.size, 0));
        if (outcome == FileDownloader::Outcome::alreadyPresent) continue;
        if ((i + 1) % 10 == 0 || i == count - 1)
            logger().info("Downloaded " + std::to_string(i + 1) + "/" + std::to_string(count) + " files");
        if (progressHandler) {
            // With 100 of 400 bytes done this is 0.25. When no file has a known size it falls back
            // to the file count, which also avoids dividing by zero.
            const double fraction = totalBytes >= 1 ? static_cast<double>(baseBytes) / static_cast<double>(totalBytes)
                                                    : static_cast<double>(i + 1) / count;
            reporter.report(std::min(1.0, fraction), i + 1, count);
        }
    }

    // Catches required names that the listing never offered, which the loop cannot notice. It
    // tests presence only, not content.
    const auto missing = ModelCache::missingModels(repoFolder, required);
    if (!missing.empty()) throw ModelDownloadError::modelNotFound(missing.front());
    logger().info("Downloaded all required models for " + folderName);
}

}  // namespace velmarin::ModelHub
