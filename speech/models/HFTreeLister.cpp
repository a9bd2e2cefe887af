/*
 * Walks a repository's file tree by recursion: listTree follows the pages of one folder and calls
 * itself for each admitted subfolder. Requests go through the Fetch it is given, and fetch() makes
 * the one that uses a session's HTTP client. Each page passes the status, markup and shape checks
 * in that order before its entries are read, so a failure surfaces as the most specific error.
 * Entry paths are checked before the filter sees them or they enter the result.
 */
#include "speech/models/HFTreeLister.h"

#include "speech/SpeechLog.h"
#include "speech/models/ModelDownloadError.h"
#include "speech/models/ModelRegistry.h"
#include "support/JsonFile.h"
#include "support/NumericValidation.h"
#include "support/Url.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

namespace velmarin::HFTreeLister {
namespace {

const Logger& logger() {
    static const Logger shared = speechLogger("HFTreeLister");
    return shared;
}

// Pages of a listing are small; anything far larger is not a listing.
constexpr std::int64_t maximumPageBytes = 64 * 1024 * 1024;

// -1 means the size is unknown: the field is absent, not a number or fractional. A whole number
// out of range is an error instead, raised by NumericValidation::count, so a nonsensical size ends
// the listing.
std::int64_t sizeOf(const nlohmann::json& entry) {
    const auto found = entry.find("size");
    if (found == entry.end() || !found->is_number()) return -1;
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        // Compared while still unsigned, because the cast could wrap: 2^64 - 1 would turn into -1
        // and look like an ordinary small negative. Anything above the limit is handed over as -1
        // so that count refuses it.
        NumericValidation::count(
            value > static_cast<std::uint64_t>(maximumFileSize) ? -1 : static_cast<std::int64_t>(value), "size",
            maximumFileSize);
        return static_cast<std::int64_t>(value);
    }
    if (found->is_number_integer()) {
        const auto value = found->get<std::int64_t>();
        NumericValidation::count(value, "size", maximumFileSize);
        return value;
    }
    const double value = found->get<double>();
    // Sizes written as 1e3 or 1000.0 arrive as doubles and are kept; 1.5 is treated as unknown.
    if (std::trunc(value) != value) return -1;
    // The range is tested before the cast, since converting a double that does not fit into int64
    // is undefined.
    NumericValidation::count(
        value >= 0 && value <= static_cast<double>(maximumFileSize) ? static_cast<std::int64_t>(value) : -1, "size",
        maximumFileSize);
    return static_cast<std::int64_t>(value);
}

// The hub names a large file's content by its SHA-256 ("lfs": {"oid": ...}).
std::string lfsSha256(const nlohmann::json& entry) {
    const auto lfs = entry.find("lfs");
    if (lfs == entry.end() || !lfs->is_object()) return {};
    const auto oid = lfs->find("oid");
    if (oid == lfs->end() || !oid->is_string()) return {};
    const auto& hex = oid->get_ref<const std::string&>();
    // Exactly 64 lowercase hex digits; any other form, uppercase included, counts as no hash and
    // does not fail the listing.
    const bool valid = hex.size() == 64 && std::all_of(hex.begin(), hex.end(), [](char c) {
                           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                       });
    return valid ? hex : std::string();
}

// Strictly below: "a/b" lies below "a", but "a", "a/" and "ab" do not. The length test also keeps
// the index of the slash in range. An empty folder stands for the root, which contains everything.
bool liesBelow(std::string_view path, std::string_view folder) {
    return folder.empty() ||
           (path.size() > folder.size() + 1 && path.substr(0, folder.size()) == folder && path[folder.size()] == '/');
}

}  // namespace

Fetch fetch(const HubSession& session) {
    // Captures the shared pointer by value, so the fetcher keeps the client alive after the
    // session object is gone.
    return [http = session.http](const Url& address, std::stop_token stop) {
        // Tested on each call, not when the fetcher is made, so going offline in the middle of a
        // listing stops it at the next page.
        if (HFClient::offlineMode())
            throw ModelDownloadError::networkDisabled("listTree(" + std::string(address.path()) + ")");
        HttpRequest request;
        request.url = address.text();
        request.headers = HFClient::authorizationHeaders(address);
        request.idleTimeout = std::chrono::seconds(1800);
        request.maxBodyBytes = maximumPageBytes;
        HttpResponse response = http->send(request, stop);
        Page page;
        page.body = std::move(response.body);
        // The body was moved out above; the cast to the base type then moves only the head.
        page.response = std::move(static_cast<HttpResponseHead&>(response));
        return page;
    };
}

std::vector<RemoteFile> listTree(std::string_view repoRemotePath, std::string_view revision,
                                 std::string_view startingAt, const Include& include, const Fetch& fetch,
                                 std::stop_token stop) {
    // Revision "main" and folder "sub" give "tree/main/sub"; the root gives "tree/main".
    std::string relative = "tree/" + std::string(revision);
    if (!startingAt.empty()) relative += "/" + std::string(startingAt);
    std::optional<Url> next = ModelRegistry::apiModels(repoRemotePath, relative);

    std::vector<RemoteFile> files;
    // Belongs to this folder's paging alone; each recursive call starts its own set.
    std::set<std::string> visited;
    while (next) {
        const Url address = *next;
        // A repeated address would loop forever. The files gathered so far are returned as a
        // normal result, with only the warning as a sign.
        if (!visited.insert(address.text()).second) {
            logger().warning("Pagination cursor for " +
                             (startingAt.empty() ? std::string("repo root") : std::string(startingAt)) + " repeats " +
                             address.text() + "; stopping after " + std::to_string(visited.size()) + " page(s).");
            break;
        }
        const Page page = fetch(address, stop);
        const int status = page.response.status;
        // Statuses not named here are left to the body checks: a 404 carrying a JSON object, for
        // example, ends as invalidResponse because it is no array.
        if (status == 429 || status == 503) {
            const std::string what = startingAt.empty() ? "listing files"
                                                        : "listing files in " + std::string(startingAt);
            throw ModelDownloadError::rateLimited(
                status, "Rate limited while " + what + " (HTTP " + std::to_string(status) + ")");
        }
        if (status == 401 || status == 403) throw ModelDownloadError::accessDenied(std::string(repoRemotePath), status);
        // Comes before the parser so that an HTML error page is reported as such and not as a JSON
        // syntax error.
        HFClient::validateJSONResponse(page.body, startingAt);
        const nlohmann::json entries = parseJson(page.body);
        if (!entries.is_array() ||
            !std::all_of(entries.begin(), entries.end(), [](const auto& e) { return e.is_object(); }))
            throw ModelDownloadError::invalidResponse();

        for (const auto& entry : entries) {
            const auto path = entry.find("path");
            const auto type = entry.find("type");
            // An entry without a textual path and type is skipped, as is one of an unknown type;
            // neither ends the listing.
            if (path == entry.end() || type == entry.end() || !path->is_string() || !type->is_string()) continue;
            const std::string& entryPath = path->get_ref<const std::string&>();
            const std::string& entryType = type->get_ref<const std::string&>();
            if (entryType != "directory" && entryType != "file") continue;
            // Names from the hub become local paths and listing addresses.
            if (!isSafeRelativePath(entryPath)) throw ModelDownloadError::invalidResponse();
            if (entryType == "directory") {
                // A folder that is not below this one would be listed forever.
                if (!liesBelow(entryPath, startingAt)) throw ModelDownloadError::invalidResponse();
                if (include(entryPath, true)) {
                    // A folder's files are added at the point where the folder appears, which
                    // gives the depth-first order. The recursion moves strictly downwards because
                    // liesBelow has already refused the folder itself and its parents.
                    auto inner = listTree(repoRemotePath, revision, entryPath, include, fetch, stop);
                    files.insert(files.end(), std::make_move_iterator(inner.begin()),
                                 std::make_move_iterator(inner.end()));
                }
            } else if (include(entryPath, false)) {
                files.push_back(RemoteFile{entryPath, sizeOf(entry), lfsSha256(entry)});
            }
        }
        next = HFClient::nextPageURL(page.response);
    }
    return files;
}

}  // namespace velmarin::HFTreeLister
