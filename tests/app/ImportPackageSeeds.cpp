/*
 * Builds package folders on disk for the import tests and finds the staged copies an import makes.
 * writePackage saves the transcripts, then the episode list, the optional analyzer settings and
 * last the manifest, whose counts are fixed at the two seeded episodes. OwnTemporaryFolder and
 * stagedCopies meet in TMPDIR: the second lists whatever folder the first has put there.
 */
#include "ImportPackageSeeds.h"

#include <algorithm>
#include <cstdlib>

#include "packages/AnalyzerPackage.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin::app::testing {

namespace fs = std::filesystem;

fs::path writePackage(const fs::path& root, const PackageSeed& seed) {
    AnalyzerPackage package(root);
    fs::create_directories(package.transcriptsDirectory());
    // 10:00 UTC on March 1, 2026: 1772323200 is that day's midnight, and 36000 seconds more are
    // ten hours.
    const auto created = std::chrono::sys_seconds(std::chrono::seconds(1772359200));
    std::vector<PackageEpisode> episodes;
    for (const std::string key : {"ep-1", "gone"}) {
        PackageEpisode entry;
        entry.stem = EpisodeKey::fileStem(key);
        entry.guid = key;
        entry.title = "Episode " + key;
        entry.hasTranscript = true;
        Transcript transcript;
        transcript.episodeKey = key;
        transcript.episodeTitle = entry.title;
        transcript.createdAt = created;
        transcript.duration = 60;
        transcript.segments = {{0, 5, "Hello there."}};
        TranscriptFiles::save(transcript, package.transcriptPath(entry.stem));
        episodes.push_back(entry);
    }
    package.write(episodes);
    if (seed.settings) {
        auto settings = AnalyzerConfig::standard("Package Show");
        settings.provider = LLMProviderKind::openAI;
        settings.model = "gpt-package";
        settings.promptOverride = seed.promptOverride;
        (void)settings.save(package.analyzerPath());
    }
    PackageManifest manifest;
    manifest.appVersion = "1.13.2";
    manifest.exportedAt = created;
    manifest.podcastTitle = "Package Show";
    manifest.author = "";
    manifest.episodeCount = 2;
    manifest.transcriptCount = 2;
    if (seed.feedURL) manifest.feedURL = Url::parse(*seed.feedURL);
    package.write(manifest);
    return root;
}

OwnTemporaryFolder::OwnTemporaryFolder(const fs::path& folder) {
    if (const char* value = std::getenv("TMPDIR")) previous_ = value;
    // temp_directory_path() fails for a path that is no directory, so the folder exists before
    // TMPDIR names it.
    fs::create_directories(folder);
    ::setenv("TMPDIR", folder.c_str(), 1);
}

OwnTemporaryFolder::~OwnTemporaryFolder() {
    // An empty TMPDIR is not the same as none, so a variable that was not set before is removed
    // again.
    if (previous_) {
        ::setenv("TMPDIR", previous_->c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
}

std::vector<fs::path> stagedCopies() {
    std::vector<fs::path> found;
    for (const auto& item : fs::directory_iterator(fs::temp_directory_path())) {
        if (item.path().filename().string().starts_with("velmarin-package-")) found.push_back(item.path());
    }
    // Directory iteration has no fixed order; sorting lets two calls be compared with ==.
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace velmarin::app::testing
