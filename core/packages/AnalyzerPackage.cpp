/*
 * Turns podcast titles into package names, builds the paths of the per-episode files, and reads
 * and writes the package's JSON files. An instance holds the root path alone, so each read goes to
 * the disk again. Reading checks what it finds: the manifest's presence and format number, then
 * the stem of each episode, because that stem becomes a file name through stemFile. Writing leaves
 * those checks to the next read.
 */
#include "packages/AnalyzerPackage.h"

#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "packages/PackageError.h"
#include "packages/PackageJson.h"
#include "packages/PackageValidation.h"
#include "support/JsonFile.h"
#include "support/Text.h"

namespace velmarin {

namespace fs = std::filesystem;

namespace {

fs::path stemFile(const fs::path& folder, std::string_view stem) { return folder / (std::string(stem) + ".json"); }

}  // namespace

std::string AnalyzerPackage::folderName(std::string_view podcastTitle) {
    std::string name = text::trimmed(podcastTitle);
    // Without separators the title stays a single path component: "AC/DC: Live" becomes "AC-DC-
    // Live.velmarin".
    for (char& c : name) {
        if (c == '/' || c == ':') c = '-';
    }
    // Tested after trimming, so a title made of spaces also ends up as "Podcast.velmarin".
    if (name.empty()) name = "Podcast";
    return name + "." + std::string(folderExtension);
}

std::string AnalyzerPackage::zipName(std::string_view podcastTitle) {
    return folderName(podcastTitle) + "." + std::string(zipExtension);
}

bool AnalyzerPackage::isPackageFolder(const fs::path& folder) {
    std::error_code error;
    // The link itself is looked at, not its target, so a dangling link named "manifest.json"
    // counts as present. A failed lookup gives false instead of an exception.
    return fs::exists(fs::symlink_status(folder / "manifest.json", error));
}

fs::path AnalyzerPackage::transcriptPath(std::string_view stem) const { return stemFile(transcriptsDirectory(), stem); }
fs::path AnalyzerPackage::analysisPath(std::string_view stem) const { return stemFile(analysisDirectory(), stem); }
fs::path AnalyzerPackage::diarizationPath(std::string_view stem) const {
    return stemFile(diarizationDirectory(), stem);
}
fs::path AnalyzerPackage::utterancesPath(std::string_view stem) const { return stemFile(utterancesDirectory(), stem); }

PackageManifest AnalyzerPackage::manifest() const {
    if (!isPackageFolder(root_)) throw PackageError::notAPackage();
    auto manifest = PackageManifest::fromJson(readJsonFile(manifestPath()));
    // Only a newer format is refused; lower numbers pass.
    if (manifest.version > PackageManifest::currentVersion) throw PackageError::unsupportedVersion(manifest.version);
    return manifest;
}

std::vector<PackageEpisode> AnalyzerPackage::episodes() const {
    auto episodes = PackageEpisode::listFromJson(readJsonFile(episodesPath()));
    std::set<std::string> seen;
    for (const auto& episode : episodes) {
        if (!PackageValidation::isStem(episode.stem)) throw PackageError::invalidContents(PackageError::invalidStem);
        // Two episodes with one stem would share the same transcript, analysis, diarization and
        // utterances files.
        if (!seen.insert(episode.stem).second) throw PackageError::invalidContents(PackageError::duplicateStem);
    }
    return episodes;
}

AnalyzerConfig AnalyzerPackage::analyzerConfig() const {
    auto config = AnalyzerConfig::loadFrom(analyzerPath());
    config.solutionID.reset();
    return config;
}

void AnalyzerPackage::write(const PackageManifest& manifest) const {
    packagejson::writeIntoExistingFolder(manifestPath(), prettyJson(manifest.toJson()));
}

void AnalyzerPackage::write(const std::vector<PackageEpisode>& episodes) const {
    packagejson::writeIntoExistingFolder(episodesPath(), prettyJson(PackageEpisode::listToJson(episodes)));
}

}  // namespace velmarin
