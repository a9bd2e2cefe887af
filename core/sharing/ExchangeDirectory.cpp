/*
 * Reads the site's catalogue page by page or one podcast at a time, and streams a package archive
 * to disk while hashing and counting it. The catalogue calls go through get, which turns a refused
 * or undecodable answer into an ExchangeError. A download is driven by callbacks: the head picks
 * the file or the refusal path, and chunks then gather in a buffer that is written, hashed and
 * counted as one step. Private marker exceptions end a transfer early from inside those callbacks,
 * and the handlers around the stream decide whether the file is deleted. Digest and length are
 * compared only after the last buffer is written.
 */
#include "sharing/ExchangeDirectory.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "sharing/Exchange.h"
#include "sharing/ExchangeError.h"
#include "sharing/ExchangeRequests.h"
#include "support/CancellationError.h"
#include "support/FileDescriptor.h"
#include "support/JsonFields.h"
#include "support/Sha256.h"
#include "support/Text.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Also the step at which progress is reported during a transfer.
constexpr std::size_t bufferBytes = 1'048'576;
// A JSON refusal cut off here no longer parses, so the user then sees our own text instead of the
// site's.
constexpr std::size_t refusalBytes = 65'536;

// One page of the catalogue; "total" and "page" must be there but nothing uses them.
struct Page {
    std::vector<SharedPodcast> podcasts;
    std::int64_t pages = 0;

    // One entry that fails to decode fails the whole page, which get reports as unreadable.
    static Page fromJson(const nlohmann::json& object) {
        using namespace jsonfields;
        requireObject(object, "page");
        const auto& list = required(object, "podcasts");
        if (!list.is_array()) throw RecordDecodingError("podcasts", "expected a list");
        Page page;
        for (const auto& element : list) page.podcasts.push_back(SharedPodcast::fromJson(element));
        requiredInteger(object, "total");
        requiredInteger(object, "page");
        page.pages = requiredInteger(object, "pages");
        return page;
    }
};

// Uses the non-throwing overload, so a failed delete cannot replace the error the caller is about
// to report.
void removeQuietly(const fs::path& file) noexcept {
    std::error_code ignored;
    fs::remove(file, ignored);
}

// Marks the end of a refusal body we read only the start of.
struct RefusalRead {};
// The answer runs past the catalogue's size: it can only be damaged.
struct LongerThanListed {};
// Creating the file failed; its error is passed on as it is.
struct CreateFailed {
    std::exception_ptr error;
};

}  // namespace

ExchangeDirectory::ExchangeDirectory(Url site, std::shared_ptr<const HttpClient> session)
    : site_(std::move(site)), session_(std::move(session)) {}

template <class Record>
Record ExchangeDirectory::get(std::string_view path, const std::vector<std::pair<std::string, std::string>>& query,
                              std::stop_token stop) const {
    auto url = exchangerequests::apiURL(site_, path);
    if (!query.empty()) url = url.withQueryItems(query);
    const auto response = exchangerequests::send(*session_, exchangerequests::request("GET", url, 30s), stop);
    if (!response.isSuccess()) throw exchangerequests::refusal(response.status, response.body, Exchange::displayName);
    // Bad JSON and a missing or mistyped field end the same way; the decoder's own message is
    // dropped.
    try {
        return Record::fromJson(nlohmann::json::parse(response.body));
    } catch (const std::exception&) {
        throw ExchangeError::unreadable();
    }
}

std::vector<SharedPodcast> ExchangeDirectory::podcasts(std::stop_token stop) const {
    std::vector<SharedPodcast> all;
    for (std::int64_t number = 1;; ++number) {
        auto page = get<Page>("packages", {{"page", std::to_string(number)}}, stop);
        const bool empty = page.podcasts.empty();
        std::move(page.podcasts.begin(), page.podcasts.end(), std::back_inserter(all));
        // Stops at the last page the site names, at an empty page, or at the cap, so a wrong page
        // count cannot keep the loop going. With pages = 3 it asks for 1, 2 and 3; with pages = 0
        // it asks once.
        if (!(number < page.pages && !empty && number < maximumPages)) break;
    }
    return arranged(std::move(all));
}

SharedPodcast ExchangeDirectory::podcast(const std::string& slug, std::stop_token stop) const {
    return get<SharedPodcast>("packages/" + slug, {}, stop);
}

std::vector<SharedPodcast> ExchangeDirectory::arranged(std::vector<SharedPodcast> podcasts) {
    // The stable variant is needed to keep the site's order within both groups.
    std::stable_partition(podcasts.begin(), podcasts.end(), [](const SharedPodcast& p) { return !p.isPrivate; });
    return podcasts;
}

std::string ExchangeDirectory::archiveName(std::string_view title) {
    std::string name = text::trimmed(title);
    // Characters are replaced one for one after trimming, so "News: A/B" gives "News-
    // A-B.velmarin.zip".
    std::replace(name.begin(), name.end(), '/', '-');
    std::replace(name.begin(), name.end(), ':', '-');
    if (name.empty()) name = "Podcast";
    return name + ".velmarin.zip";
}

fs::path ExchangeDirectory::download(const SharedPackage& package, const SharedPodcast& podcast, const fs::path& folder,
                                     const Progress& progress, std::stop_token stop) const {
    const auto address = package.downloadURL();
    if (!address) throw ExchangeError::unreadable();
    if (stop.stop_requested()) throw CancellationError();
    const auto request = exchangerequests::request("GET", *address, 120s, /*json=*/false);
    const fs::path file = folder / archiveName(podcast.title);

    // Stays 0 until a head arrives, which lets the handlers below tell a transport failure from a
    // refusal.
    int status = 0;
    std::string refusalBody;
    std::unique_ptr<FileDescriptor> output;
    std::string buffer;
    Sha256Hasher digest;
    std::int64_t received = 0;
    std::int64_t expected = 0;
    bool created = false;

    const auto writeBuffer = [&] {
        // Writing comes first: if it throws, neither the digest nor the count includes bytes that
        // are not in the file.
        writeAll(output->get(), buffer.data(), buffer.size(), file);
        digest.update(buffer);
        received += static_cast<std::int64_t>(buffer.size());
        buffer.clear();
    };
    const auto report = [&] {
        if (progress) progress(received, expected);
    };
    const auto onHead = [&](const HttpResponseHead& head) {
        status = head.status;
        // Nothing is opened for a refusal, so an existing file of that name survives it.
        if (status != 200) return;
        // The catalogue's size takes precedence over the length the answer declares; 0 means
        // neither is known.
        expected = package.size >= 1 ? package.size : head.expectedLength().value_or(0);
        try {
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0) {
                throw fs::filesystem_error("Can't create the package file", file,
                                           std::error_code(errno, std::generic_category()));
            }
            output = std::make_unique<FileDescriptor>(fd);
            // Set only once open has succeeded, as discard deletes by this flag.
            created = true;
        } catch (...) {
            // Wrapped so that the catch-all handler below does not turn it into an unreachable
            // error.
            throw CreateFailed{std::current_exception()};
        }
        buffer.reserve(bufferBytes);
    };
    const auto onChunk = [&](std::string_view chunk) {
        if (status != 200) {
            // The subtraction cannot wrap, because reaching the limit throws at once and no later
            // chunk gets here.
            refusalBody.append(chunk.substr(0, refusalBytes - refusalBody.size()));
            if (refusalBody.size() >= refusalBytes) throw RefusalRead{};
            return;
        }
        while (!chunk.empty()) {
            // Fills the buffer exactly to its limit. With 1,048,000 bytes held, a chunk of 1,000
            // gives 576, the buffer is written, and the other 424 start the next one.
            const auto take = std::min(chunk.size(), bufferBytes - buffer.size());
            buffer.append(chunk.substr(0, take));
            chunk.remove_prefix(take);
            if (buffer.size() == bufferBytes) {
                writeBuffer();
                report();
            }
        }
        // Counts buffered bytes too, so an excess is noticed before it is written: with a listed
        // size of 900, a first chunk of 1,000 throws while the file is still empty.
        if (package.size >= 1 && received + static_cast<std::int64_t>(buffer.size()) > package.size)
            throw LongerThanListed{};
    };
    // Only a file we made is deleted; one of the same name stays until then.
    const auto discard = [&] {
        // Closes the file before deleting it.
        output.reset();
        if (created) removeQuietly(file);
    };

    try {
        session_->stream(request, onHead, onChunk, stop);
        // There is no output after a refusal short enough to be read to its end.
        if (output) {
            if (!buffer.empty()) writeBuffer();
            // A delayed write error may surface only at close, so its result is checked before the
            // file can count as complete.
            if (output->close() != 0) {
                throw fs::filesystem_error("Can't write the package file", file,
                                           std::error_code(errno, std::generic_category()));
            }
        }
    } catch (const RefusalRead&) {
    } catch (const CreateFailed& failed) {
        std::rethrow_exception(failed.error);
    } catch (const LongerThanListed&) {
        discard();
        throw ExchangeError::damaged();
    } catch (...) {
        // Reading a refusal's body: its failure passes on as it is.
        if (status != 0 && status != 200) throw;
        // A broken or cancelled transfer leaves no partial file behind.
        discard();
        exchangerequests::rethrowAsExchangeFailure(std::current_exception());
    }
    // Only 200 counts as a download; a 204 or 206 ends here as well.
    if (status != 200) throw exchangerequests::refusal(status, refusalBody, Exchange::displayName);
    output.reset();
    // Reports the final count, including the remainder below a full buffer. For a small archive
    // this is the only call.
    report();

    const auto hex = digest.finishHex();
    // A digest or size the catalogue leaves out is not checked; with neither, whatever arrived is
    // kept.
    const bool digestDiffers = !package.sha256.empty() && hex != text::lowercased(package.sha256);
    // An answer that is too long has already thrown, so this catches one that ended early.
    const bool lengthDiffers = package.size >= 1 && received != package.size;
    if (digestDiffers || lengthDiffers) {
        removeQuietly(file);
        throw ExchangeError::damaged();
    }
    return file;
}

}  // namespace velmarin
