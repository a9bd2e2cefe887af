/*
 * Fetches one episode's audio into a temporary file, moves it into the podcast's folder and marks
 * the episode as downloaded. run does everything inside the podcast's lease: it looks up the
 * episode, checks room, transfers, then calls store and the mark within one mutateFiles call.
 * Errors from the room check onwards are recorded on the episode before they are rethrown, except
 * cancellations.
 */
#include "pipeline/DownloadWorker.h"

#include <cerrno>
#include <system_error>

#include "pipeline/AudioFiles.h"
#include "pipeline/TemporaryDownload.h"
#include "support/CancellationError.h"
#include "support/DownloadError.h"
#include "support/ErrorText.h"

namespace fs = std::filesystem;

namespace velmarin {

DownloadWorker::DownloadWorker(PodcastLibrary& library, const AudioDownloader& downloader, const VolumeProbe& probe)
    : library_(library), downloader_(downloader), probe_(probe) {}

DownloadWorker::Stored DownloadWorker::store(const DownloadResult& result, const EpisodeRef& episode, const Url& from,
                                             const PodcastFolder& folder) {
    // The type that came with the download wins; the episode's own is the fallback when there was
    // none.
    const auto& mimeType = result.mimeType ? result.mimeType : episode.enclosureType;
    std::string fileName = episode.fileStem() + "." + AudioFiles::fileExtension(from, mimeType);
    folder.createDirectories();
    fs::path destination = folder.audioDirectory() / fileName;
    try {
        // symlink_status looks at the link itself, so a dangling link at the destination is found
        // and removed too.
        if (fs::exists(fs::symlink_status(destination))) fs::remove(destination);
        TemporaryDownload::moveFile(result.filePath, destination);
    } catch (...) {
        // The cleanup must not throw, or its error would replace the one being handled.
        std::error_code ignored;
        fs::remove(result.filePath, ignored);
        if (DiskSpace::isDiskFull(std::current_exception())) throw DownloadError::diskFull();
        throw;
    }
    return Stored{std::move(fileName), std::move(destination)};
}

void DownloadWorker::run(const PipelineJob& job, const EpisodePipeline::Report& report, std::stop_token stop) const {
    library_.lifetime().run(job.podcastID, std::move(stop), [&](std::stop_token token) {
        const auto entry = library_.entry(job.podcastID);
        if (!entry) throw DownloadError::unknownPodcast();
        const auto podcastStore = library_.store(*entry);
        const auto episode = podcastStore->episodeRef(job.key);
        if (!episode) throw DownloadError::unknownEpisode();
        const PodcastFolder folder = entry->folder();

        // The mark alone is not enough: when the file is gone, the episode is downloaded again.
        if (episode->audioState == AudioState::downloaded && AudioFiles::localPath(*episode, folder)) {
            report(1.0, "Already downloaded");
            return;
        }
        if (!episode->enclosureURL) {
            // Recorded here because this throw lies outside the try block below, which records the
            // later failures.
            podcastStore->recordError(job.key, DownloadError::noEnclosure().what());
            throw DownloadError::noEnclosure();
        }
        report(std::nullopt, "Connecting\u2026");

        try {
            // The transfer is written to the temporary directory and kept in the podcast's folder,
            // which may be on different volumes, so each needs room.
            DiskSpace::ensureRoom(episode->enclosureLength, downloader_.temporaryDirectory(), probe_);
            DiskSpace::ensureRoom(episode->enclosureLength, folder.audioDirectory(), probe_);
            TemporaryDownload download(downloader_.download(
                *episode->enclosureURL,
                [&report](std::int64_t written, std::optional<std::int64_t> expected) {
                    // Without a known total there is no fraction, only the bytes so far; 25 of 100
                    // bytes reports 0.25.
                    if (!expected) {
                        report(std::nullopt, AudioFiles::bytes(written));
                    } else {
                        report(static_cast<double>(written) / static_cast<double>(*expected),
                               AudioFiles::bytes(written) + " of " + AudioFiles::bytes(*expected));
                    }
                },
                token));
            // Catches a stop that arrived as the transfer was ending, before the podcast's files
            // are touched.
            if (token.stop_requested()) throw CancellationError();
            // The move and its mark are one write of the podcast.
            podcastStore->mutateFiles(token, [&] {
                const auto stored = DownloadWorker::store(download.take(), *episode, *episode->enclosureURL, folder);
                podcastStore->markDownloaded(job.key, stored.fileName, download.result().bytes);
            });
            report(1.0, AudioFiles::bytes(download.result().bytes));
        } catch (...) {
            const auto error = std::current_exception();
            // Leaves before recordError, so stopping a download leaves no error on the episode.
            if (isCancellation(error)) throw;
            try {
                podcastStore->recordError(job.key, errorText(error, "The download failed."));
            } catch (...) {
                // The job's own error is the one to report.
            }
            // The inner handler has ended by now, so this rethrows the download's error and not
            // one from recordError.
            throw;
        }
    });
}

}  // namespace velmarin
