#include "pipeline/AudioFetch.h"

#include "pipeline/AudioFiles.h"
#include "pipeline/DownloadWorker.h"
#include "pipeline/TemporaryDownload.h"
#include "support/CancellationError.h"
#include "support/Uuid.h"
#include "transcription/Transcribing.h"

namespace fs = std::filesystem;

namespace velmarin::AudioFetch {

Result obtain(const EpisodeRef& episode, const PodcastFolder& folder, bool keepAudio, PodcastStore& store,
              const AudioDownloader& downloader, const EpisodePipeline::Report& report, std::stop_token stop,
              const VolumeProbe& probe) {
    if (auto kept = AudioFiles::localPath(episode, folder)) return Result{std::move(*kept), std::nullopt};
    if (!episode.enclosureURL) throw TranscribeError::noAudio();
    const Url& enclosure = *episode.enclosureURL;

    DiskSpace::ensureRoom(episode.enclosureLength, downloader.temporaryDirectory(), probe);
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
    if (stop.stop_requested()) throw CancellationError();

    if (keepAudio) {
        // Kept exactly as the download worker keeps it, in one write of the podcast.
        auto stored = store.mutateFiles(stop, [&] {
            auto kept = DownloadWorker::store(download.take(), episode, enclosure, folder);
            store.markDownloaded(episode.key, kept.fileName, download.result().bytes);
            return kept;
        });
        return Result{std::move(stored.url), std::nullopt};
    }

    const auto& mimeType = download.result().mimeType ? download.result().mimeType : episode.enclosureType;
    fs::path target = download.result().filePath;
    target.replace_extension(AudioFiles::fileExtension(enclosure, mimeType));
    TemporaryDownload::renameWithoutReplacing(download.result().filePath, target);
    download.take();
    return Result{target, target};
}

}  // namespace velmarin::AudioFetch
