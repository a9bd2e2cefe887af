#pragma once

#include "speech/models/DownloadProgress.h"
#include "speech/models/FileDownloader.h"

#include <cstdint>
#include <optional>

namespace velmarin {

// Turns a repository download's byte and file counts into progress records,
// scaled by the share of the whole preparation that downloading covers. Holds
// no running state; copies freely; its callbacks may run on any thread.
struct ProgressReporter {
    DownloadProgressHandler handler;
    double downloadPhaseWeight = 0.5;

    // Sends weight × fraction with downloading(completed, total), when there is a handler.
    void report(double fraction, int completedFiles, int totalFiles) const;

    // The byte callback for the file at `fileIndex` (none without a handler):
    // weight × min(1, (baseBytes + written) / totalBytes) with
    // downloading(fileIndex, totalFiles); nothing while totalBytes < 1.
    std::optional<FileDownloader::ByteProgress> liveBytesCallback(std::int64_t baseBytes, std::int64_t totalBytes,
                                                                  int fileIndex, int totalFiles) const;
};

}  // namespace velmarin
