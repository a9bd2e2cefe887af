/*
 * Removes a set of episodes from one podcast: their files first, then their voice references, then
 * their records. The whole sequence runs inside the callback handed to the library's mutate call,
 * and the helpers return what they deleted so that removeEpisodes can add it up in its result.
 * Records go last on purpose: if a file or the registry throws, the store still lists the episodes
 * and the same call can be repeated, with files already gone passed over and not counted.
 */
#include "speakers/EpisodeRemover.h"

#include "speakers/SpeakerRegistry.h"
#include "transcription/TranscriptFiles.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unordered_set>

namespace velmarin {
namespace {

namespace fs = std::filesystem;

// Deletes the file when something is there; true when it deleted one.
bool deleteIfPresent(const fs::path& file) {
    std::error_code error;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // present and is removed.
    if (!fs::exists(fs::symlink_status(file, error))) return false;
    fs::remove(file);  // throws on failure
    return true;
}

struct SpeakerReferenceDrop {
    std::int64_t references = 0;
    std::int64_t speakers = 0;
};

// Drops the voice references that came from the given episode stems, and the
// speakers left without any. "speakers.json" is written only when something
// was dropped, so an unreadable file stays as it is.
SpeakerReferenceDrop dropSpeakerReferences(const PodcastFolder& folder, const std::unordered_set<std::string>& stems) {
    SpeakerRegistry registry = SpeakerRegistry::load(folder);
    SpeakerReferenceDrop drop;
    std::vector<GlobalSpeaker> kept;
    for (auto& speaker : registry.speakers) {
        const auto removed = std::erase_if(speaker.references, [&](const GlobalSpeaker::Reference& reference) {
            return stems.contains(reference.stem);
        });
        drop.references += static_cast<std::int64_t>(removed);
        // Only a speaker emptied by this drop goes; one that had no references to begin with has
        // removed == 0 and stays.
        if (removed > 0 && speaker.references.empty())
            ++drop.speakers;
        else
            kept.push_back(std::move(speaker));
    }
    if (drop.references == 0) return drop;
    // The loop moved the speakers out of the registry, so they must be put back before saving.
    registry.speakers = std::move(kept);
    registry.save(folder);
    return drop;
}

}  // namespace

EpisodeRemoval removeEpisodes(PodcastLibrary& library, const LibraryEntry& entry, const std::vector<std::string>& keys,
                              std::stop_token token) {
    return library.lifetime().mutate(entry.id, std::move(token), [&] {
        const auto store = library.store(entry);
        const auto folder = entry.folder();
        const std::unordered_set<std::string> wanted(keys.begin(), keys.end());
        // Here kept means chosen for removal. Walking the store's episodes instead of the keys
        // ignores unknown keys and collapses repeated ones.
        std::vector<EpisodeRef> kept;
        for (auto& episode : store->episodeRefs())
            if (wanted.contains(episode.key)) kept.push_back(std::move(episode));
        std::unordered_set<std::string> stems;
        for (const auto& episode : kept) stems.insert(episode.fileStem());

        EpisodeRemoval removal;
        for (const auto& episode : kept) {
            const auto stem = episode.fileStem();
            const std::vector<std::optional<fs::path>> files = {
                TranscriptFiles::path(stem, folder),
                folder.analysisDirectory() / (stem + ".json"),
                folder.diarizationDirectory() / (stem + ".json"),
                folder.summariesDirectory() / (stem + ".json"),
                PodcastLibrary::localAudio(episode, folder),
            };
            for (const auto& file : files)
                if (file && deleteIfPresent(*file)) ++removal.files;
        }
        // One call for all stems, so the registry is loaded once and saved at most once.
        const auto dropped = dropSpeakerReferences(folder, stems);
        removal.speakerReferences = dropped.references;
        removal.speakers = dropped.speakers;

        std::vector<std::string> keptKeys;
        for (const auto& episode : kept) keptKeys.push_back(episode.key);
        removal.episodes = keptKeys.empty() ? 0 : store->deleteEpisodes(keptKeys);
        return removal;
    });
}

}  // namespace velmarin
