#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmarin {

// One file of a repository as the model hub lists it.
struct RemoteFile {
    // From the repository root, "/" between folders, not escaped.
    std::string path;
    // Bytes; -1 when the listing gave none.
    std::int64_t size = -1;
    // SHA-256 of the content (lower-case hex) when the listing gives it; else empty.
    std::string sha256;
    bool operator==(const RemoteFile&) const = default;
};

// Whether a path from the hub may name something inside a local folder: not
// empty, relative, no empty, "." or ".." component, no control character.
bool isSafeRelativePath(std::string_view path);

}  // namespace velmarin
