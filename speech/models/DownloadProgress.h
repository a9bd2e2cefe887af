#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace velmarin {

// What a model preparation is doing when it reports progress.
struct DownloadPhase {
    enum class Kind { downloading, compiling, listing, converting };

    Kind kind = Kind::listing;
    // downloading: finished files and all files of the run.
    int completedFiles = 0;
    int totalFiles = 0;
    // compiling: the model being compiled and loaded.
    std::string modelName;

    static DownloadPhase downloading(int completedFiles, int totalFiles) {
        return {Kind::downloading, completedFiles, totalFiles, {}};
    }
    static DownloadPhase compiling(std::string modelName) { return {Kind::compiling, 0, 0, std::move(modelName)}; }
    static DownloadPhase listing() { return {}; }
    static DownloadPhase converting() { return {Kind::converting, 0, 0, {}}; }
    bool operator==(const DownloadPhase&) const = default;
};

struct DownloadProgress {
    // Share of the whole preparation (download and compilation) done, 0…1.
    double fractionCompleted = 0;
    DownloadPhase phase;
    // Bytes of the files being fetched, when the report comes from a download that counts them.
    std::int64_t completedBytes = 0;
    std::int64_t totalBytes = 0;
    // While a file's transfer is tried again: the try (2 and up) of how many; 0 otherwise.
    int attempt = 0;
    int attempts = 0;
    bool operator==(const DownloadProgress&) const = default;
};

// Called from any thread.
using DownloadProgressHandler = std::function<void(const DownloadProgress&)>;

}  // namespace velmarin
