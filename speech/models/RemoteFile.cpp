/*
 * Checks a path from the hub component by component before it is used below a local folder.
 */
#include "speech/models/RemoteFile.h"

#include <algorithm>

namespace velmarin {

bool isSafeRelativePath(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and be
    // refused as control characters.
    if (std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return false;
    for (std::size_t start = 0;;) {
        const auto slash = path.find('/', start);
        const auto component = path.substr(start,
                                           slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // Also refuses "a//b" and a trailing slash, as in "a/", whose last component is empty.
        if (component.empty() || component == "." || component == "..") return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

}  // namespace velmarin
