#include "ImportPackageSeeds.h"

#include "packages/AnalyzerPackage.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin::app::testing {

namespace fs = std::filesystem;

fs::path writePackage(const fs::path& root, const PackageSpec& spec) {
    AnalyzerPackage package(root);
    fs::create_directories(package.transcriptsDirectory());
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
    if (spec.settings) {
        auto settings = AnalyzerConfig::standard("Package Show");
        settings.provider = LLMProviderKind::openAI;
        settings.model = "gpt-package";
        settings.promptOverride = spec.promptOverride;
        (void)settings.save(package.analyzerPath());
    }
    PackageManifest manifest;
    manifest.appVersion = "1.13.2";
    manifest.exportedAt = created;
    manifest.podcastTitle = "Package Show";
    manifest.author = "";
    manifest.episodeCount = 2;
    manifest.transcriptCount = 2;
    if (spec.feedURL) manifest.feedURL = Url::parse(*spec.feedURL);
    package.write(manifest);
    return root;
}

}  // namespace velmarin::app::testing
