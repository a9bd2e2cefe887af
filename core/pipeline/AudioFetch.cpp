/*
 * Finds or fetches the audio that a later step reads. A kept file wins; otherwise the enclosure is
 * downloaded and either moved into the podcast or left as a temporary under a name with an audio
 * extension. The Result tells the two apart: `temporary` and `lock` are set only for a file the
 * caller must delete. The sweep recognises leftovers by that same naming scheme, so the two must
 * change together.
 */
#include "pipeline/AudioFetch.h"

#include <algorithm>
#include <string>

#include "pipeline/AudioFiles.h"
#include "pipeline/DownloadWorker.h"
#include "pipeline/TemporaryDownload.h"
#include "support/CancellationError.h"
#include "support/StaleTemporaries.h"
#include "support/Uuid.h"
#include "transcription/Transcribing.h"

namespace fs = std::filesystem;

namespace velmarin::AudioFetch {

namespace {

// The download's own prefix: the file is the download, renamed.
constexpr std::string_view temporaryPrefix = "velmarin-";

}  // namespace

Result obtain(const EpisodeRef& episode, const PodcastFolder& folder, bool keepAudio, PodcastStore& store,
              const AudioDownloader& downloader, const EpisodePipeline::Report& report, std::stop_token stop,
              const VolumeProbe& probe) {
    if (auto kept = AudioFiles::localPath(episode, folder)) return Result{std::move(*kept), std::nullopt, nullptr};
    if (!episode.enclosureURL) throw TranscribeError::noAudio();
    const Url& enclosure = *episode.enclosureURL;

    DiskSpace::ensureRoom(episode.enclosureLength, downloader.temporaryDirectory(), probe);
    // The finished file ends up in this folder, which may be on another volume than the temporary
    // one, so both need room.
    if (keepAudio) DiskSpace::ensureRoom(episode.enclosureLength, folder.audioDirectory(), probe);
    report(std::nullopt, "Downloading\u2026");
    TemporaryDownload download(downloader.download(
        enclosure,
        [&report](std::int64_t written, std::optional<std::int64_t> expected) {
            std::string detail = "Downloading " + AudioFiles::bytes(written);
            if (expected) detail += " of " + AudioFiles::bytes(*expected);
            report(std::nullopt, std::move(detail));
        },
        stop));
    // The transfer may have completed despite a stop; this keeps such a file from being stored.
    if (stop.stop_requested()) throw CancellationError();

    if (keepAudio) {
        // Kept exactly as the download worker keeps it, in one write of the podcast.
        auto stored = store.mutateFiles(stop, [&] {
            auto kept = DownloadWorker::store(download.take(), episode, enclosure, folder);
            store.markDownloaded(episode.key, kept.fileName, download.result().bytes);
            return kept;
        });
        return Result{std::move(stored.url), std::nullopt, nullptr};
    }

    // The type the transfer reported comes before the one recorded on the episode, and the link's
    // own extension beats both.
    const auto& mimeType = download.result().mimeType ? download.result().mimeType : episode.enclosureType;
    fs::path target = download.result().filePath;
    target.replace_extension(AudioFiles::fileExtension(enclosure, mimeType));
    // The rename comes before take(), so `download` still owns the file if it fails.
    TemporaryDownload::renameWithoutReplacing(download.result().filePath, target);
    // The download's lock follows the file to its new name.
    return Result{target, target, download.take().lock};
}

int removeStaleAudio(const fs::path& folder, std::chrono::system_clock::time_point now) {
    // Matches a name such as "velmarin-<UUID>.m4a". An extension that fileExtension can return but
    // knownExtensions lacks would never be swept.
    const auto isOurs = [](std::string_view name) {
        return std::ranges::any_of(AudioFiles::knownExtensions, [name](std::string_view extension) {
            return StaleTemporaries::isUuidName(name, temporaryPrefix, "." + std::string(extension));
        });
    };
    return StaleTemporaries::remove(folder, StaleTemporaries::Kind::file, isOurs, now);
}

}  // namespace velmarin::AudioFetch
