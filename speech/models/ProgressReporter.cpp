/*
 * Scales download progress by the share that downloading has in the whole preparation and passes
 * it to the handler, either directly or through a byte callback.
 */
#include "speech/models/ProgressReporter.h"

#include <algorithm>

namespace velmarin {

void ProgressReporter::report(double fraction, int completedFiles, int totalFiles) const {
    if (handler)
        handler(
            DownloadProgress{downloadPhaseWeight * fraction, DownloadPhase::downloading(completedFiles, totalFiles)});
}

std::optional<FileDownloader::ByteProgress> ProgressReporter::liveBytesCallback(std::int64_t baseBytes,
                                                                                std::int64_t totalBytes, int fileIndex,
                                                                                int totalFiles) const {
    if (!handler) return std::nullopt;
    // Captures copies rather than `this`, so the callback may outlive the reporter. The second
    // argument it receives is ignored.
    return [handler = handler, weight = downloadPhaseWeight, baseBytes, totalBytes, fileIndex, totalFiles](
               std::int64_t written, std::int64_t) {
        // Also keeps the division below away from zero.
        if (totalBytes < 1) return;
        // As doubles: a hostile byte count must not overflow the sum.
        const double sent = static_cast<double>(baseBytes) + static_cast<double>(written);
        // With weight 0.5, 300 base bytes, 100 written and 800 in total, the fraction is 0.5 and
        // the handler gets 0.25.
        const double fraction = totalFiles < 1 ? 1.0 : std::min(1.0, sent / static_cast<double>(totalBytes));
        handler(DownloadProgress{weight * fraction, DownloadPhase::downloading(fileIndex, totalFiles)});
    };
}

}  // namespace velmarin
