/*
 * Adds up four clean-ups of one folder, all measured against the same `now`; C++ doesn't fix the
 * order of the calls, so none may rely on another.
 */
#include "model/TemporaryLeftovers.h"

#include "model/sharing/ShareRuns.h"
#include "packages/AnalyzerPackage.h"
#include "pipeline/AudioFetch.h"
#include "support/AudioDownloader.h"

namespace velmarin::app {

int removeTemporaryLeftovers(const std::filesystem::path& folder, std::chrono::system_clock::time_point now) {
    return AudioDownloader::removeStaleDownloads(folder, now) + AudioFetch::removeStaleAudio(folder, now) +
           ShareRuns::removeStaleFolders(folder, now) + AnalyzerPackage::removeStaleWorkingFolders(folder, now);
}

}  // namespace velmarin::app
