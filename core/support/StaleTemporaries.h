#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "support/FileDescriptor.h"

namespace velmarin {

// What a crash or a kill leaves in the temporary folder for good: the files
// and folders a running process makes there for a while. Their owner holds an
// exclusive flock on each from its creation until it is gone (also when the
// owner is another running Velmarin, of another data folder); a sweep takes
// only entries with our names, of the kind asked for, whose lock is free and
// that nothing wrote to for `staleAfter`, which also covers the instant
// between an entry's creation and its lock.
namespace StaleTemporaries {

inline constexpr std::chrono::hours staleAfter{1};

enum class Kind { file, folder };

// Removes what is left in `folder`: entries of `kind` (never a link) whose
// name `isOurs` accepts, as above; a folder goes with all it holds. Returns
// how many went; an error only leaves an entry where it is.
int remove(const std::filesystem::path& folder, Kind kind, const std::function<bool(std::string_view)>& isOurs,
           std::chrono::system_clock::time_point now);

// Whether `name` is `prefix`, a UUID and `suffix`.
bool isUuidName(std::string_view name, std::string_view prefix, std::string_view suffix);

// A new private folder (mode 0700) `prefix` + a UUID in `parent`, held by
// the lock on `lock` until the last copy of it goes. Throws
// std::filesystem::filesystem_error.
struct HeldFolder {
    std::filesystem::path path;
    std::shared_ptr<const FileDescriptor> lock;
};
HeldFolder makeFolder(const std::filesystem::path& parent, std::string_view prefix);

}  // namespace StaleTemporaries
}  // namespace velmarin
