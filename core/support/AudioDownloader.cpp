#include "support/AudioDownloader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "support/DownloadError.h"
#include "support/Uuid.h"

namespace fs = std::filesystem;

namespace velmarin {

namespace {

// Reserves a new name: O_EXCL never opens a file that is already there, so a
// name taken meanwhile (by anyone) just costs another UUID.
fs::path createTemporaryFile(const fs::path& folder) {
    for (int attempt = 0;; ++attempt) {
        auto path = folder / ("velmarin-" + Uuid::random().text() + ".download");
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST || attempt >= 16) {
            throw fs::filesystem_error("Couldn't create a file for the download", path,
                                       std::error_code(errno, std::generic_category()));
        }
    }
}

void discard(const fs::path& path) {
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
        if (expected && *expected <= 0) expected.reset();
        const auto now = clock_.now();
        if (last_ && now - *last_ < interval_) {
            held_ = Report{written, expected};
            return;
        }
        last_ = now;
        held_.reset();
        progress_(written, expected);
    }

    void flush() {
        if (!progress_ || !held_) return;
        const Report report = *held_;
        held_.reset();
        progress_(report.written, report.expected);
    }

private:
    struct Report {
        std::int64_t written;
        std::optional<std::int64_t> expected;
    };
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

    const fs::path file = createTemporaryFile(temporaryDirectory_);
    ProgressPacer pacer(progress, *clock_, progressInterval_);
    HttpResponseHead head;
    try {
        head = client_.download(
            request, file,
            [&pacer](std::int64_t received, std::optional<std::int64_t> expected) { pacer.offer(received, expected); },
            stop);
    } catch (const HttpError& error) {
        discard(file);
        if (error.kind() == HttpError::Kind::unsupportedScheme) throw DownloadError::unsupportedAddress();
        throw;
    } catch (...) {
        discard(file);
        throw;
    }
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
    pacer.flush();
    return DownloadResult{file, head.mimeType(), static_cast<std::int64_t>(size)};
}

}  // namespace velmarin
