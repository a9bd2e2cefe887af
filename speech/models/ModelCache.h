#pragma once

#include "speech/SpeechLog.h"
#include "speech/models/RemoteFile.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin {

// A model file that cannot be loaded. what() is the text shown to
// people; path() the file or folder concerned.
class ModelFileError : public std::runtime_error {
public:
    // damagedInstall: an installed folder whose files can't be used as they
    // stand (unmarked, incomplete or failing to load) and that could not be
    // installed afresh; path() is that folder.
    enum class Kind { noSuchFile, corruptFile, damagedInstall };
    ModelFileError(Kind kind, std::filesystem::path path, const std::string& description, std::string reason = {})
        : std::runtime_error(description), kind_(kind), path_(std::move(path)), reason_(std::move(reason)) {}
    Kind kind() const noexcept { return kind_; }
    const std::filesystem::path& path() const noexcept { return path_; }
    // For damagedInstall: what is wrong in the folder, naming the file
    // ("Embedding.gguf: …"); empty when not known.
    const std::string& reason() const noexcept { return reason_; }

private:
    Kind kind_;
    std::filesystem::path path_;
    std::string reason_;
};

// The file-system side of the local model cache. Synchronous, no locks; two
// callers working on one folder are not coordinated. No network code.
namespace ModelCache {

// The "DownloadUtils" logger that the downloader and the repository download share.
const Logger& logger();

// Whether anything (file, folder, link) stands at the path.
bool anythingAt(const std::filesystem::path& path);

// Beside a repository's files; holds the revision it was downloaded at.
inline constexpr std::string_view revisionMarkerName = ".sonquill-revision";

// What a repository folder was made from. The first line of the marker is the
// revision asked for; the lines after it (written by installs that convert)
// name the commit that revision resolved to, the SHA-256 of each source file
// and that of each file the conversion wrote.
struct RevisionMarker {
    std::string revision;
    std::string commit;                         // empty when not recorded
    std::map<std::string, std::string> sha256;  // source path → lower-case hex
    // Converted file name → lower-case hex; empty in folders marked before
    // these were recorded, whose files are then taken as they are.
    std::map<std::string, std::string> converted;
    bool operator==(const RevisionMarker&) const = default;
};
// None when the marker is missing, unreadable, not UTF-8 or has an empty first line.
std::optional<RevisionMarker> readRevisionMarker(const std::filesystem::path& folder);
std::string revisionMarkerText(const RevisionMarker& marker);

// The SHA-256 of each of `names` in `folder`, for the marker. Throws
// std::filesystem::filesystem_error when one can't be read.
std::map<std::string, std::string> convertedHashes(const std::filesystem::path& folder,
                                                   const std::set<std::string>& names);
// Throws ModelLoadError (changed) when the marker records the file's SHA-256
// and the file's is another; a file it records nothing for passes.
void checkConvertedFile(const std::filesystem::path& file, const std::optional<RevisionMarker>& marker);
// Whether the marker records every one of `names` and each file's SHA-256 is
// the one recorded. Reads every byte of them. Never throws.
bool convertedFilesIntact(const std::filesystem::path& folder, const std::optional<RevisionMarker>& marker,
                          const std::set<std::string>& names);

// The names of `models` with nothing (file or folder) in `folder`, ascending.
std::vector<std::string> missingModels(const std::filesystem::path& folder, const std::set<std::string>& models);

// Makes the folder ready for a download at `revision`: kept as it is when its
// marker names that revision (no marker stands for "main"), otherwise removed
// and made afresh with a new marker (none for "main"). Throws
// std::filesystem::filesystem_error.
void prepareForDownload(const std::filesystem::path& folder, const std::string& revision);

// Creates the folder and its ancestors, replacing plain files that stand where
// a folder must be (with a warning). Throws std::filesystem::filesystem_error.
void createDirectoryRobustly(const std::filesystem::path& folder);

// Throws ModelFileError when `file` is missing, not a regular file, or does
// not begin with the GGUF header. `name` is used in texts only.
void validateModelFileLayout(const std::filesystem::path& file, const std::string& name);

// What keeps `file` from being the model file `name`, in words for people
// ("Segmentation.gguf is cut short (1 KB of 26.7 MB)"): missing, not a file,
// empty, not a model file, a model of another architecture than
// `architecture` (empty: any), or shorter than its header says. None when its
// header and size are those of a model file. Reads the header only. Never throws.
std::optional<std::string> modelFileProblem(const std::filesystem::path& file, const std::string& name,
                                            std::string_view architecture);
// The same for the PLDA parameters (a small JSON file, read whole).
std::optional<std::string> parametersFileProblem(const std::filesystem::path& file, const std::string& name);
// What a damaged install says to people: its folder, and where to get new models.
std::string damagedInstallDescription(const std::filesystem::path& folder);

// Deletes the folder with everything inside; never throws, logs the outcome.
void purgeCorruptedCache(const std::filesystem::path& folder);

// "relative path (local/published bytes)" for every published file with a
// size above 0 whose local copy is smaller (a missing one counts as 0),
// ascending. A path starting with subPath + "/" is taken relative to it.
std::vector<std::string> undersizedFiles(const std::vector<RemoteFile>& remote, const std::filesystem::path& folder,
                                         const std::optional<std::string>& subPath);

}  // namespace ModelCache
}  // namespace velmarin
