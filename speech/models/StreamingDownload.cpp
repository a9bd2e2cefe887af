/*
 * Streams one HTTP response into a file while a second thread watches that bytes keep arriving.
 * The HTTP callbacks open the file and append to it, the watchdog compares the byte count once per
 * window, and both meet in one object guarded by a mutex. The caller's stop and the watchdog's
 * feed one stop source whose token the HTTP client gets. When the stream has ended, the watchdog
 * is joined first, then the file is closed and the outcome chosen: a stall, then a write error,
 * then whatever the stream threw.
 */
#include "speech/models/FileDownloader.h"
#include "speech/models/ModelCache.h"
#include "speech/models/ModelDownloadError.h"

#include "speech/SpeechLog.h"
#include "support/CancellationError.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <thread>

namespace velmarin::FileDownloader {
namespace {

using ModelCache::logger;

// Digits only; none for anything else or for more than an int64 holds.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
    // Eighteen digits stay below the int64 limit of about 9.22e18, so the loop needs no overflow
    // check; a 19-digit number is refused even where it would fit.
    if (text.empty() || text.size() > 18) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string wholeSeconds(double seconds) {
    const double whole = std::trunc(seconds);
    // Casting a double outside the int64 range is undefined, so huge values, infinities and NaN
    // are printed as doubles instead; 10.9 gives "10".
    return std::fabs(whole) < 9.2e18 ? std::to_string(static_cast<std::int64_t>(whole)) : std::to_string(whole);
}

// Ends the transfer from inside a callback; the error itself is kept apart.
struct TransferAborted {};

// One transfer's shared state: the HTTP callbacks, the watchdog thread and
// the caller's stop meet here. Nothing calls out while holding the lock but
// the file write.
class StreamingDownloadDelegate {
public:
    StreamingDownloadDelegate(std::filesystem::path destination, std::int64_t resumeOffset, std::string path,
                              std::int64_t minStallBytes, double stallWindow, const ByteProgress& onProgress,
                              const ResponseHandler& onResponse)
        : destination_(std::move(destination)), resumeOffset_(resumeOffset), path_(std::move(path)),
          minStallBytes_(minStallBytes), stallWindow_(stallWindow), onProgress_(onProgress), onResponse_(onResponse) {}

    // Covers the paths that never reach finish(); after finish() fd_ is -1 and this does nothing.
    ~StreamingDownloadDelegate() { closeFile(); }

    void responseHead(const HttpResponseHead& response) {
        // Called before the status is judged, so the handler sees failed responses too, and before
        // the file is touched, so a throw from it leaves the file as it was.
        if (onResponse_) onResponse_(response);
        if (!response.isSuccess()) return;  // the body is read and dropped; the caller judges the status
        // Opened without O_TRUNC, because the status decides below whether the bytes already there
        // are kept.
        const int fd = ::open(destination_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        std::int64_t base = 0;
        bool positioned = fd >= 0;
        // A 206 continues the file at its end, while the count starts from resumeOffset_; the
        // reported progress is right when the caller passes the file's actual length.
        if (positioned && response.status == 206) {
            positioned = ::lseek(fd, 0, SEEK_END) >= 0;
            base = resumeOffset_;
        } else if (positioned) {
            // Any other success carries the body from its beginning, so the old bytes are dropped
            // and the count starts at 0.
            positioned = ::ftruncate(fd, 0) == 0;
        }
        if (!positioned) {
            // Read before close, which may overwrite errno.
            const int code = errno;
            if (fd >= 0) ::close(fd);
            failWrite(code);
        }
        std::int64_t total = -1;
        const auto range = response.header("content-range");
        const auto slash = range ? range->rfind('/') : std::string::npos;
        // With a resume offset of 100, "bytes 100-999/1000" gives a total of 1000. When the part
        // after the slash is "*", the content length of 900 is added to the offset and gives the
        // same 1000.
        if (const auto fromRange = slash != std::string::npos ? wholeNumber(std::string_view(*range).substr(slash + 1))
                                                              : std::nullopt) {
            total = *fromRange;
        } else if (const auto length = response.header("content-length"); length && wholeNumber(*length)) {
            total = base + *wholeNumber(*length);
        }
        std::lock_guard lock(mutex_);
        fd_ = fd;
        bytesWritten_ = base;
        expectedTotal_ = total;
    }

    void chunk(std::string_view bytes) {
        std::int64_t written = 0, total = 0;
        {
            std::lock_guard lock(mutex_);
            // fd_ is still -1 after an unsuccessful status, which is how such a body gets dropped.
            if (fd_ < 0 || writeError_) return;
            const std::size_t size = bytes.size();
            // write may take fewer bytes than offered or be interrupted by a signal, so it is
            // repeated until the chunk is used up.
            while (!bytes.empty()) {
                const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    // Stored before the throw: TransferAborted carries nothing, and streamDownload
                    // rethrows this error later.
                    writeError_ = errorFor(errno);
                    throw TransferAborted{};
                }
                bytes.remove_prefix(static_cast<std::size_t>(n));
            }
            bytesWritten_ += static_cast<std::int64_t>(size);
            written = bytesWritten_;
            total = expectedTotal_;
        }
        // Outside the lock, so a slow handler does not hold up the watchdog; total is -1 while the
        // size is unknown.
        if (onProgress_) onProgress_(written, total);
    }

    // One watchdog tick; true when the transfer is to be cancelled as stalled.
    bool checkStall() {
        std::int64_t progress = 0;
        {
            std::lock_guard lock(mutex_);
            if (finished_ || stalled_) return false;
            // Bytes since the previous tick. With a minimum of 1000, counts of 5000 and then 5600
            // give 600, a stall. Waiting for the response head counts as well, since nothing is
            // written during it.
            progress = bytesWritten_ - bytesAtWindowStart_;
            bytesAtWindowStart_ = bytesWritten_;
            if (progress >= minStallBytes_) return false;
            stalled_ = true;
        }
        logger().warning("Download of " + path_ + " stalled (<" + std::to_string(minStallBytes_) + " bytes in " +
                         wholeSeconds(stallWindow_) + "s); cancelling for retry.");
        return true;
    }

    // From now on the watchdog finds nothing to cancel.
    void markEnded() {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }

    // Closes the file and says how the transfer ended on this side.
    struct Ending {
        bool stalled = false;
        std::exception_ptr writeError;
    };
    Ending finish() {
        std::lock_guard lock(mutex_);
        finished_ = true;
        closeFileLocked();
        return {stalled_, writeError_};
    }

private:
    std::exception_ptr errorFor(int code) const {
        return std::make_exception_ptr(std::filesystem::filesystem_error(
            "The model file could not be written", destination_, std::error_code(code, std::generic_category())));
    }
    // Takes the lock itself, so it must not be called with mutex_ held; chunk, which holds it,
    // stores its error directly.
    [[noreturn]] void failWrite(int code) {
        std::lock_guard lock(mutex_);
        writeError_ = errorFor(code);
        throw TransferAborted{};
    }
    void closeFile() {
        std::lock_guard lock(mutex_);
        closeFileLocked();
    }
    // The caller holds mutex_. Resetting fd_ keeps a second call from closing a descriptor number
    // that has since been reused.
    void closeFileLocked() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    const std::filesystem::path destination_;
    const std::int64_t resumeOffset_;
    const std::string path_;
    const std::int64_t minStallBytes_;
    const double stallWindow_;
    // References to the caller's handlers, not copies; they must outlive this object, which lives
    // no longer than the streamDownload call.
    const ByteProgress& onProgress_;
    const ResponseHandler& onResponse_;

    std::mutex mutex_;
    int fd_ = -1;
    std::int64_t bytesWritten_ = 0;
    std::int64_t expectedTotal_ = -1;
    std::exception_ptr writeError_;
    bool finished_ = false;
    std::int64_t bytesAtWindowStart_ = 0;
    bool stalled_ = false;
};

}  // namespace

HttpResponseHead streamDownload(const HttpRequest& request, const std::filesystem::path& destination,
                                std::int64_t resumeOffset, std::string_view path, std::int64_t minStallBytes,
                                double stallWindow, const HubSession& session, const ByteProgress& onProgress,
                                const ResponseHandler& onResponse, std::stop_token stop) {
    StreamingDownloadDelegate delegate(destination, resumeOffset, std::string(path), minStallBytes, stallWindow,
                                       onProgress, onResponse);
    // The transfer stops for the caller's stop and for the watchdog's.
    std::stop_source transfer;
    // Runs at once if the caller's stop was already requested, so the transfer then starts with a
    // stopped token.
    std::stop_callback forward(stop, [&transfer] { transfer.request_stop(); });

    // Declared after the delegate and the stop source its thread refers to, so on an early exit it
    // is stopped and joined before they are destroyed.
    std::jthread watchdog;
    if (minStallBytes >= 1 && stallWindow > 0) {
        // The cap guards the conversion: a duration counting nanoseconds in 64 bits overflows near
        // 9.22e9 seconds.
        const auto window = std::chrono::duration_cast<Sleeper::Duration>(
            std::chrono::duration<double>(std::min(stallWindow, 9.0e9)));
        watchdog = std::jthread(
            [&delegate, &transfer, sleeper = session.watchdogSleeper, window](std::stop_token ended) {
                while (true) {
                    try {
                        // Sleeps on the thread's own stop token; a CancellationError is the quiet
                        // way out, and letting it escape the thread would terminate the process.
                        sleeper->sleep(window, ended);
                    } catch (const CancellationError&) {
                        return;
                    }
                    if (delegate.checkStall()) {
                        transfer.request_stop();
                        return;
                    }
                }
            });
    }

    HttpResponseHead response;
    std::exception_ptr failure;
    // Whatever the stream throws is held back until the watchdog is joined and the file closed.
    try {
        response = session.http->stream(
            request, [&](const HttpResponseHead& head) { delegate.responseHead(head); },
            [&](std::string_view bytes) { delegate.chunk(bytes); }, transfer.get_token());
    } catch (...) {
        failure = std::current_exception();
    }
    // Marked before the join, so a tick firing in between cannot turn a completed transfer into a
    // stall.
    delegate.markEnded();
    if (watchdog.joinable()) {
        watchdog.request_stop();
        watchdog.join();
    }
    const auto ending = delegate.finish();
    // The order matters: a stall or a write error usually makes the stream fail as well, and that
    // failure would show up as a bare cancellation or TransferAborted instead of the cause.
    if (ending.stalled) throw ModelDownloadError::stalled(std::string(path), stallWindow);
    if (ending.writeError) std::rethrow_exception(ending.writeError);
    if (failure) std::rethrow_exception(failure);
    return response;
}

}  // namespace velmarin::FileDownloader
