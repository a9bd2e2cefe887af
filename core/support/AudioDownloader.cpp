/*
 * Downloads one address into a newly named, locked file and returns its path, size, MIME type and
 * lock. A call checks the address and the stop token, creates the file, lets the HTTP client fill
 * it while progress passes through a pacer, and then checks the status and the size. A failed
 * transfer, status or size check deletes the file before the error goes on. The file, its lock and
 * the pacer belong to the single call.
 */
#include "support/AudioDownloader.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "support/DownloadError.h"
#include "support/StaleTemporaries.h"
#include "support/Uuid.h"

namespace fs = std::filesystem;

namespace velmarin {

namespace {

constexpr std::string_view filePrefix = "velmarin-";
constexpr std::string_view fileSuffix = ".download";

// The same prefix and suffix build the names in createTemporaryFile; changing them means leftovers
// with the old names are no longer recognised.
bool isDownloadFileName(std::string_view name) { return StaleTemporaries::isUuidName(name, filePrefix, fileSuffix); }

struct TemporaryFile {
    fs::path path;
    std::shared_ptr<const FileDescriptor> lock;
};

// Reserves a new name: O_EXCL never opens a file that is already there, so a
// name taken meanwhile (by anyone) just costs another UUID. The descriptor
// stays open with the file's lock.
TemporaryFile createTemporaryFile(const fs::path& folder) {
    for (int attempt = 0;; ++attempt) {
        auto path = folder / (std::string(filePrefix) + Uuid::random().text() + std::string(fileSuffix));
        // O_CLOEXEC matters for the lock too: a flock belongs to the open file, so a program
        // started with an inherited descriptor would keep it held.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            auto lock = std::make_shared<const FileDescriptor>(fd);
            // A new file nobody else knows of yet: the lock is free.
            ::flock(fd, LOCK_EX | LOCK_NB);
            return TemporaryFile{std::move(path), std::move(lock)};
        }
        // Only a taken name is worth another try. Attempts run from 0 to 16, so the seventeenth
        // collision throws, as does any other error at once.
        if (errno != EEXIST || attempt >= 16) {
            throw fs::filesystem_error("Couldn't create a file for the download", path,
                                       std::error_code(errno, std::generic_category()));
        }
    }
}

void discard(const fs::path& path) {
    // The error_code form doesn't throw for a failed deletion, which would otherwise replace the
    // error being reported.
    std::error_code ignored;
    fs::remove(path, ignored);
}

// Passes the first report on at once and then at most one per interval; the
// newest report held back is delivered by flush().
class ProgressPacer {
public:
    ProgressPacer(const AudioDownloader::Progress& progress, const Clock& clock, std::chrono::milliseconds interval)
        : progress_(progress), clock_(clock), interval_(interval) {}

    void offer(std::int64_t written, std::optional<std::int64_t> expected) {
        if (!progress_) return;
        // A total of 0 or less says nothing useful, so the receiver sees no total instead.
        if (expected && *expected <= 0) expected.reset();
        const auto now = clock_.now();
        // With a 100 ms interval and reports at 0, 40, 90 and 120 ms, the first passes, 40 is
        // held, 90 replaces it, and 120 passes.
        if (last_ && now - *last_ < interval_) {
            held_ = Report{written, expected};
            return;
        }
        last_ = now;
        // The held report is older than the one going out; kept, it would let flush() send
        // progress backwards.
        held_.reset();
        progress_(written, expected);
    }

    void flush() {
        if (!progress_ || !held_) return;
        const Report report = *held_;
        // Cleared before the callback runs, so a second flush() delivers nothing twice.
        held_.reset();
        progress_(report.written, report.expected);
    }

private:
    struct Report {
        std::int64_t written;
        std::optional<std::int64_t> expected;
    };
    // References, not copies: the pacer lives within one download() call, and the callback and
    // clock must outlast it.
    const AudioDownloader::Progress& progress_;
    const Clock& clock_;
    std::chrono::milliseconds interval_;
    std::optional<Clock::TimePoint> last_;
    std::optional<Report> held_;
};

}  // namespace

AudioDownloader::AudioDownloader() : AudioDownloader(Options{}) {}

AudioDownloader::AudioDownloader(Options options)
    : temporaryDirectory_(options.temporaryDirectory.empty() ? fs::temp_directory_path()
                                                             : std::move(options.temporaryDirectory)),
      clock_(options.clock ? std::move(options.clock) : std::make_shared<SystemClock>()),
      progressInterval_(options.progressInterval), idleTimeout_(options.idleTimeout),
      client_(HttpClient::Options{std::string(userAgent), nullptr}) {}

DownloadResult AudioDownloader::download(const Url& url, const Progress& progress, std::stop_token stop) const {
    if (!url.isHttpOrHttps()) throw DownloadError::unsupportedAddress();
    if (stop.stop_requested()) throw HttpCancelled();

    HttpRequest request;
    request.url = url.text();
    request.headers = {{"User-Agent", std::string(userAgent)}};
    request.idleTimeout = idleTimeout_;

    const TemporaryFile created = createTemporaryFile(temporaryDirectory_);
    // Refers into `created`, which also keeps the lock for the whole call.
    const fs::path& file = created.path;
    ProgressPacer pacer(progress, *clock_, progressInterval_);
    HttpResponseHead head;
    try {
        head = client_.download(
            request, file,
            [&pacer](std::int64_t received, std::optional<std::int64_t> expected) { pacer.offer(received, expected); },
            stop);
    } catch (const HttpError& error) {
        discard(file);
        // The address passed the check above, so this comes from the transfer, such as a redirect
        // to another scheme; callers see the same error for both.
        if (error.kind() == HttpError::Kind::unsupportedScheme) throw DownloadError::unsupportedAddress();
        throw;
    } catch (...) {
        discard(file);
        throw;
    }
    // An unsuccessful status doesn't make the client throw, so the file may hold the body of an
    // error page.
    if (!head.isSuccess()) {
        discard(file);
        throw DownloadError::httpStatus(head.status);
    }
    std::error_code error;
    const auto size = fs::file_size(file, error);
    if (error) {
        discard(file);
        if (error == std::errc::no_such_file_or_directory) throw DownloadError::noFile();
        throw fs::filesystem_error("Couldn't read the downloaded file", file, error);
    }
    // Waits until the checks have passed, so a report held back isn't delivered for a download
    // they reject.
    pacer.flush();
    return DownloadResult{file, head.mimeType(), static_cast<std::int64_t>(size), created.lock};
}

int AudioDownloader::removeStaleDownloads(const fs::path& folder, std::chrono::system_clock::time_point now) {
    return StaleTemporaries::remove(folder, StaleTemporaries::Kind::file, isDownloadFileName, now);
}

}  // namespace velmarin
