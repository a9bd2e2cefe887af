#pragma once

#include "speech/models/HFClient.h"
#include "speech/models/RemoteFile.h"

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin {
class Url;

// Lists the files of one repository at one revision through the hub's tree
// interface, page by page ("Link" paging) and folder by folder.
namespace HFTreeLister {

// Largest file size taken from a listing, bytes (1 TiB).
inline constexpr std::int64_t maximumFileSize = std::int64_t{1} << 40;

// (path from the repository root, is a folder): for a folder, whether to list
// its contents; for a file, whether to return it.
using Include = std::function<bool(const std::string& path, bool isDirectory)>;

struct Page {
    std::string body;
    HttpResponseHead response;
};
// Fetches one page address, whatever its status; transport errors pass through.
using Fetch = std::function<Page(const Url& address, std::stop_token stop)>;

// The fetcher bound to a session: refuses to run in offline mode
// (ModelDownloadError::networkDisabled "listTree(" + path + ")"), sends the bearer
// token to the hub only, waits for the whole body.
Fetch fetch(const HubSession& session);

// Every admitted file, depth first in the hub's order. Never retries; the
// first failure ends the listing: ModelRegistry::Error for an address that
// does not parse, ModelDownloadError::rateLimited (429, 503), htmlErrorResponse
// (markup), invalidResponse (not an array of objects, or an entry whose path
// is unsafe or a folder outside the one listed), nlohmann's parse error for a
// body that is not JSON (or holds a number too large to hold), InvalidNumericValue for a size outside 0…1 TiB, and
// whatever `fetch` throws.
std::vector<RemoteFile> listTree(std::string_view repoRemotePath, std::string_view revision,
                                 std::string_view startingAt, const Include& include, const Fetch& fetch,
                                 std::stop_token stop = {});

}  // namespace HFTreeLister
}  // namespace velmarin
