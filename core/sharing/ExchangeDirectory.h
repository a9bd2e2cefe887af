#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "sharing/SharedPodcast.h"
#include "support/HttpClient.h"
#include "support/Url.h"

namespace velmarin {

// The client of the sharing site's public catalogue: lists the shared
// podcasts, fetches one, and downloads a package archive while hashing and
// counting it, so that a damaged archive never reaches the package importer.
// Needs no credential. A value without shared state; its calls block the
// calling thread and end with CancellationError when `stop` is stopped. Errors
// are ExchangeError unless told otherwise.
class ExchangeDirectory {
public:
    // Bytes written to the file so far, and the length expected (0: unknown).
    // Called on the downloading thread.
    using Progress = std::function<void(std::int64_t received, std::int64_t expected)>;

    // At most this many catalogue pages are asked for.
    static constexpr std::int64_t maximumPages = 100;

    ExchangeDirectory(Url site, std::shared_ptr<const HttpClient> session);

    const Url& site() const noexcept { return site_; }

    // Every shared podcast, page by page, public ones first; any failing page
    // fails the whole listing.
    std::vector<SharedPodcast> podcasts(std::stop_token stop = {}) const;
    // One podcast by its slug.
    SharedPodcast podcast(const std::string& slug, std::stop_token stop = {}) const;

    // Downloads the package's archive into `folder` as the podcast's title and
    // ".velmarin.zip" (replacing a file of that name) and returns its path.
    // The file is kept only when its digest and length match the catalogue's
    // (those given); otherwise it is deleted and ExchangeError::damaged thrown.
    // Failing to create the file throws std::filesystem::filesystem_error.
    std::filesystem::path download(const SharedPackage& package, const SharedPodcast& podcast,
                                   const std::filesystem::path& folder, const Progress& progress,
                                   std::stop_token stop = {}) const;

    // Public podcasts in their order, then private ones in theirs.
    static std::vector<SharedPodcast> arranged(std::vector<SharedPodcast> podcasts);
    // The trimmed title with "/" and ":" as "-" ("Podcast" when empty) and ".velmarin.zip".
    static std::string archiveName(std::string_view title);

private:
    template <class Record>
    Record get(std::string_view path, const std::vector<std::pair<std::string, std::string>>& query,
               std::stop_token stop) const;

    Url site_;
    std::shared_ptr<const HttpClient> session_;
};

}  // namespace velmarin
