#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "support/Clock.h"
#include "support/FileDescriptor.h"
#include "support/HttpClient.h"
#include "support/StaleTemporaries.h"
#include "support/Url.h"
#include "support/Version.h"

namespace velmarin {

// A finished download. The receiver owns the file and must move or delete it.
struct DownloadResult {
    std::filesystem::path filePath;       // "velmarin-<UUID>.download" in the temporary folder
    std::optional<std::string> mimeType;  // of the answer, lower-cased, without parameters
    std::int64_t bytes = 0;               // size of the file on disk
    // The file's lock, held from its creation while any copy of the result
    // lives: the file is in use, not a leftover (removeStaleDownloads).
    std::shared_ptr<const FileDescriptor> lock;
};

// The one download client of the core: fetches one address per call into a
// new file in the temporary folder, reporting progress, and checks the answer.
// Calls may run at the same time on any threads; each blocks its caller.
// Threads: any thread.
class AudioDownloader {
public:
    // Bytes written so far and the announced total when it is above 0.
    using Progress = std::function<void(std::int64_t written, std::optional<std::int64_t> expected)>;

    static constexpr std::string_view userAgent = podcastClientUserAgent;

    struct Options {
        std::filesystem::path temporaryDirectory;  // the system's temporary folder when empty
        std::shared_ptr<const Clock> clock;        // paces progress; the system clock when null
        // At most one progress call per interval; the latest held back is
        // delivered at the end. Transfers report every few kilobytes, and each
        // report ends up as a step of the main queue.
        std::chrono::milliseconds progressInterval{100};
        std::chrono::milliseconds idleTimeout{60'000};
    };

    AudioDownloader();
    explicit AudioDownloader(Options options);

    // Fetches `url` with GET. Throws DownloadError::unsupportedAddress for an
    // address (or a redirect) that is not http or https, before anything is
    // written; DownloadError::httpStatus for a final status outside 200 to
    // 299; DownloadError::noFile when no file came of it; HttpError for
    // transport failures; HttpCancelled (a cancellation) when `stop` is
    // stopped. When it throws, no file of the call is left behind. The
    // temporary file is created afresh with mode 0600 and never takes the name
    // of an existing file.
    DownloadResult download(const Url& url, const Progress& progress = {}, std::stop_token stop = {}) const;

    const std::filesystem::path& temporaryDirectory() const noexcept { return temporaryDirectory_; }

    // How long a leftover must have lain unwritten before it goes.
    static constexpr std::chrono::hours staleAfter = StaleTemporaries::staleAfter;
    // Deletes the files that downloads cut short by a crash or a kill left in
    // `folder`: regular files named "velmarin-<UUID>.download" that no process
    // holds the lock of (each download holds it until its file is handed on)
    // and that nothing wrote to for `staleAfter`. Returns how many went;
    // errors only leave a file where it is.
    static int removeStaleDownloads(const std::filesystem::path& folder, std::chrono::system_clock::time_point now);

private:
    std::filesystem::path temporaryDirectory_;
    std::shared_ptr<const Clock> clock_;
    std::chrono::milliseconds progressInterval_;
    std::chrono::milliseconds idleTimeout_;
    HttpClient client_;
};

}  // namespace velmarin
