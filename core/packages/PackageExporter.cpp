/*
 * Copies a podcast's finished results into a new package folder, one episode at a time, then
 * writes the files that describe the whole. exportEpisode writes an episode's files and returns
 * its list entry, while a shared Counts adds up what was really written for the manifest.
 * Addresses of a private feed are filtered in two places: per episode in exportEpisode, and for
 * the podcast where the manifest is filled.
 */
#include "packages/PackageExporter.h"

#include <system_error>

#include "analysis/Analysis.h"
#include "feeds/ParsedFeed.h"
#include "packages/AnalyzerPackage.h"
#include "packages/PackageError.h"
#include "packages/PackageRedaction.h"
#include "packages/PackageUtterances.h"
#include "speakers/DiarizationFiles.h"
#include "speakers/Picture.h"
#include "speakers/SpeakerRegistry.h"
#include "support/CancellationError.h"
#include "support/MediaTime.h"
#include "support/Text.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin::PackageExporter {

namespace fs = std::filesystem;

namespace {

constexpr int artworkPixelSize = 1024;
constexpr double artworkQuality = 0.85;

// Looks for the mark anywhere in the text, not just after a scheme at the start. A guid such as
// "tag:abc,12" does not count.
bool leadsSomewhere(const std::string& text) { return text.find("://") != std::string::npos; }

// The podcast's transcript, or none when it is missing or does not read.
std::optional<Transcript> sourceTranscript(const std::string& key, const PodcastFolder& folder) {
    // A transcript that fails to load costs the episode its transcript and its utterance file,
    // which is built from it. The export itself goes on.
    try {
        return TranscriptFiles::loadForKey(key, folder);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Files written so far over all episodes, which can be fewer than the options asked for.
struct Counts {
    std::int64_t transcripts = 0;
    std::int64_t analyses = 0;
    std::int64_t diarizations = 0;
    std::int64_t utterances = 0;
};

// Each flag of the entry is set after its save has returned, so the entry declares just the files
// that were written. Sources are looked up by the episode's real key or stem, and the copies are
// stamped with the exported key.
PackageEpisode exportEpisode(const EpisodeRef& episode, const PodcastFolder& folder, const PodcastSnapshot& podcast,
                             const AnalyzerPackage& package, const PackageOptions& options,
                             const SpeakerRegistry& registry, Counts& counts) {
    PackageEpisode entry;
    entry.stem = EpisodeKey::fileStem(episode.key);
    const bool isPrivate = podcast.isPrivateFeed;
    // On a private feed a key holding an address is replaced by the stem inside the copied
    // records. A key such as "ep-12" is kept as it is.
    const std::string exportedKey = isPrivate && leadsSomewhere(episode.key) ? entry.stem : episode.key;
    if (episode.guid && !episode.guid->empty() && !(isPrivate && leadsSomewhere(*episode.guid))) {
        entry.guid = episode.guid;
    }
    entry.title = episode.title;
    // Drops the fraction: 10.7 s becomes 10. Before 1970 floor still rounds down, -0.5 s to -1,
    // where a plain cast would give 0.
    if (episode.publishedAt) entry.publishedAt = std::chrono::floor<std::chrono::seconds>(*episode.publishedAt);
    if (!isPrivate) entry.enclosureURL = episode.enclosureURL;
    // A duration the reader would refuse would make the whole package unreadable.
    if (episode.duration && MediaTime::isValid(*episode.duration)) entry.duration = episode.duration;

    // No stem set means files for every episode. A set limits the files, not the list: the other
    // episodes are still returned as entries without files.
    const bool filesWanted = !options.onlyStems || options.onlyStems->contains(entry.stem);
    if (!filesWanted) return entry;

    const bool transcribed = episode.transcriptState == TranscriptState::done;
    std::optional<Transcript> transcript;
    // Loaded once for both uses. With utterances alone it is read but not copied into the package.
    if (transcribed && (options.includeTranscripts || options.includeUtterances)) {
        transcript = sourceTranscript(episode.key, folder);
    }
    if (options.includeTranscripts && transcript) {
        auto copy = *transcript;
        copy.episodeKey = exportedKey;
        TranscriptFiles::save(copy, package.transcriptPath(entry.stem));
        ++counts.transcripts;
        entry.hasTranscript = true;
    }

    // No option governs analyses: one that is done and loads is copied for every episode whose
    // files are wanted.
    if (episode.analysisState == AnalysisState::done) {
        if (auto analysis = AnalysisFiles::load(entry.stem, folder)) {
            analysis->episodeKey = exportedKey;
            AnalysisFiles::save(*analysis, package.analysisPath(entry.stem));
            ++counts.analyses;
            entry.hasAnalysis = true;
        }
    }

    // Utterances need the diarization even when speaker data is not exported. In that case it is
    // read, but neither saved nor flagged.
    if ((options.includeSpeakerData || options.includeUtterances) &&
        episode.diarizationState == DiarizationState::done) {
        if (auto diarization = DiarizationFiles::load(entry.stem, folder)) {
            diarization->episodeKey = exportedKey;
            if (options.includeSpeakerData) {
                DiarizationFiles::save(*diarization, package.diarizationPath(entry.stem));
                ++counts.diarizations;
                entry.hasDiarization = true;
            }
            // Needs both sources. Without a transcript the diarization may still be exported, but
            // no utterance file is made.
            if (options.includeUtterances && transcript) {
                PackageUtterances::build(exportedKey, *transcript, *diarization, registry)
                    .save(package.utterancesPath(entry.stem));
                ++counts.utterances;
                entry.hasUtterances = true;
            }
        }
    }
    return entry;
}

}  // namespace

PackageManifest exportPackage(const PodcastFolder& folder, const PodcastSnapshot& podcast,
                              const std::vector<EpisodeRef>& episodes, const AnalyzerConfig& config, const fs::path& to,
                              TimePoint now, const PackageOptions& options,
                              const std::function<void(const ExportProgress&)>& progress, std::stop_token stop) {
    std::error_code error;
    // symlink_status looks at a link itself, so a link with a missing target also counts as
    // something there.
    if (fs::exists(fs::symlink_status(to, error))) throw PackageError::destinationExists();

    const AnalyzerPackage package(to);
    // Also makes the missing parents, the package folder among them, which the single-level
    // create_directory calls below rely on.
    fs::create_directories(package.analysisDirectory());
    if (options.includeTranscripts) fs::create_directory(package.transcriptsDirectory());
    if (options.includeSpeakerData) fs::create_directory(package.diarizationDirectory());
    if (options.includeUtterances) fs::create_directory(package.utterancesDirectory());

    SpeakerRegistry registry;
    if (options.includeSpeakerData || options.includeUtterances) registry = SpeakerRegistry::load(folder);

    const auto report = [&](const ExportProgress& value) {
        // Calling an empty std::function would throw, hence the test.
        if (progress) progress(value);
    };
    const auto total = static_cast<std::int64_t>(episodes.size());
    report(ExportProgress::copying(0, total));

    Counts counts;
    std::vector<PackageEpisode> entries;
    entries.reserve(episodes.size());
    for (const auto& episode : episodes) {
        // Tested between episodes, so one already begun is finished. After the last episode `stop`
        // is no longer looked at.
        if (stop.stop_requested()) throw CancellationError();
        entries.push_back(exportEpisode(episode, folder, podcast, package, options, registry, counts));
        report(ExportProgress::copying(static_cast<std::int64_t>(entries.size()), total));
    }

    // A registry loaded just to build utterances is not exported.
    if (options.includeSpeakerData && !registry.speakers.empty()) registry.save(package.speakersPath());

    if (options.artwork) {
        // Data that is not a picture, or a picture past the artwork's bound, leaves the package without artwork.
        if (const auto image = Picture::decode(*options.artwork, artworkPixelSize, Picture::maximumArtworkPixels)) {
            Picture::writeJPEG(*image, package.artworkURL(), artworkQuality);
        }
    }

    // A copy, so the caller's configuration keeps its solution and prompt.
    auto settings = config;
    settings.solutionID.reset();
    bool promptLeftOut = false;
    // An override of nothing but white space is not treated as left out: it stays in the settings
    // and the manifest gets no flag.
    if (!options.includePromptOverride && settings.promptOverride && !text::trimmed(*settings.promptOverride).empty()) {
        settings.promptOverride.reset();
        promptLeftOut = true;
    }
    (void)settings.save(package.analyzerPath(), now);

    package.write(entries);

    // Written last because a folder without a manifest does not count as a package, so an export
    // that broke off is not taken for a whole one.
    PackageManifest manifest;
    manifest.version = options.formatVersion();
    manifest.appVersion = appVersion;
    manifest.exportedAt = now;
    manifest.podcastTitle = podcast.title;
    manifest.author = podcast.author;
    manifest.summary = podcast.summary;
    manifest.homepage = PackageRedaction::safeHomepage(podcast.homepage, podcast.isPrivateFeed);
    manifest.imageURL = PackageRedaction::safeImageURL(podcast.imageURL, podcast.isPrivateFeed);
    if (!podcast.isPrivateFeed) manifest.feedURL = podcast.feedURL;
    // Counts every listed episode, while the counts below are files written. With 10 episodes and
    // 4 chosen stems this is 10 and transcriptCount at most 4.
    manifest.episodeCount = total;
    manifest.transcriptCount = counts.transcripts;
    manifest.analysisCount = counts.analyses;
    manifest.diarizationCount = counts.diarizations;
    manifest.speakerCount = options.includeSpeakerData ? static_cast<std::int64_t>(registry.speakers.size()) : 0;
    if (promptLeftOut) manifest.promptOverrideLeftOut = true;
    if (options.onlyStems) manifest.partial = true;
    // Set even when it is 0, so the manifest tells "asked for, none made" from "not asked for".
    if (options.includeUtterances) manifest.utteranceCount = counts.utterances;
    package.write(manifest);
    return manifest;
}

}  // namespace velmarin::PackageExporter
