/*
 * Judges and repairs model folders on disk: which revision a folder holds, whether its files are
 * present, complete and unchanged, and how to clear the way for a new download. A marker file in
 * the folder links these steps: revisionMarkerText produces its text, readRevisionMarker parses
 * it, and the checks on converted files compare fresh hashes with those it records. Some functions
 * throw, while those returning an optional text describe the problem and give none when the file
 * passes. Apart from the loggers no state is kept, so each call looks at the disk afresh.
 */
#include "speech/models/ModelCache.h"

#include "speech/SpeechLog.h"
#include "speech/models/ModelNames.h"
#include "speech/runtime/GgufFile.h"
#include "support/ByteCountFormatter.h"
#include "support/JsonFile.h"
#include "support/Sha256.h"
#include "support/Text.h"

#include <algorithm>
#include <fstream>

namespace velmarin::ModelCache {
namespace fs = std::filesystem;
namespace {

// Whether the folder's marker names `revision`; no readable marker stands for "main".
bool matchesRevision(const fs::path& folder, const std::string& revision) {
    std::string marker;
    try {
        marker = readFile(folder / revisionMarkerName);
    } catch (const std::exception&) {
        // A folder that does not exist lands here too, so a first download of "main" counts as
        // matching and nothing is deleted for it.
        return revision == "main";
    }
    return text::isValidUtf8(marker) && text::trimmed(marker) == revision;
}

}  // namespace

const Logger& logger() {
    static const Logger shared = speechLogger("DownloadUtils");
    return shared;
}

std::optional<RevisionMarker> readRevisionMarker(const fs::path& folder) {
    std::string text;
    try {
        text = readFile(folder / revisionMarkerName);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!text::isValidUtf8(text)) return std::nullopt;
    RevisionMarker marker;
    std::size_t lineNumber = 0;
    // The bound includes text.size() so that a last line without a newline is still read; start
    // then moves past the size and the loop ends.
    for (std::size_t start = 0; start <= text.size(); ++lineNumber) {
        const auto end = std::min(text.find('\n', start), text.size());
        const std::string line = text::trimmed(text.substr(start, end - start));
        start = end + 1;
        if (lineNumber == 0) {
            marker.revision = line;
            continue;
        }
        // Lines without a space and unknown keys are skipped, so extra lines don't make the marker
        // unreadable.
        const auto space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::string key = line.substr(0, space);
        const std::string value = text::trimmed(line.substr(space + 1));
        if (key == "commit") {
            marker.commit = value;
        } else if (key == "sha256" || key == "converted") {
            auto& hashes = key == "sha256" ? marker.sha256 : marker.converted;
            // The hash comes first and the split is at the first space, so names may contain
            // spaces: "sha256 ab12 dir/my file" stores "ab12" under "dir/my file". If a name
            // occurs twice, the later line wins.
            const auto split = value.find(' ');
            if (split != std::string::npos) hashes[text::trimmed(value.substr(split + 1))] = value.substr(0, split);
        }
    }
    // The revision is the one required part; a marker whose first line is blank counts as none.
    if (marker.revision.empty()) return std::nullopt;
    return marker;
}

std::string revisionMarkerText(const RevisionMarker& marker) {
    // The order of the parts is what readRevisionMarker expects: revision on the first line, then
    // one keyed line each with the hash before the name. An empty commit is left out.
    std::string text = marker.revision + "\n";
    if (!marker.commit.empty()) text += "commit " + marker.commit + "\n";
    for (const auto& [path, hex] : marker.sha256) text += "sha256 " + hex + " " + path + "\n";
    for (const auto& [name, hex] : marker.converted) text += "converted " + hex + " " + name + "\n";
    return text;
}

std::map<std::string, std::string> convertedHashes(const fs::path& folder, const std::set<std::string>& names) {
    std::map<std::string, std::string> hashes;
    // An exception from hashing passes to the caller, so the result is either complete or not
    // returned.
    for (const auto& name : names) hashes[name] = sha256FileHex(folder / name);
    return hashes;
}

void checkConvertedFile(const fs::path& file, const std::optional<RevisionMarker>& marker) {
    // Without a marker, or without a record for this file, there is nothing to compare with and
    // the file passes. convertedFilesIntact is the strict variant, where both cases count as
    // failure.
    if (!marker) return;
    // Records are looked up by bare file name, without the folder.
    const auto recorded = marker->converted.find(file.filename().string());
    if (recorded == marker->converted.end()) return;
    std::string hex;
    try {
        hex = sha256FileHex(file);
    } catch (const std::exception&) {
        throw ModelLoadError(ModelLoadError::Kind::unreadable, file, "the file cannot be read");
    }
    // Damage that leaves every value a number (overwritten data, zeros) shows
    // nowhere else before a run gives silence, one speaker or no number.
    if (hex != recorded->second)
        throw ModelLoadError(ModelLoadError::Kind::changed, file, "its contents changed after it was installed");
}

bool convertedFilesIntact(const fs::path& folder, const std::optional<RevisionMarker>& marker,
                          const std::set<std::string>& names) {
    // Here a missing marker or an unrecorded name means not intact, and errors from the check
    // become false as well. An empty set of names with a marker present gives true.
    if (!marker) return false;
    try {
        for (const auto& name : names) {
            if (!marker->converted.contains(name)) return false;
            checkConvertedFile(folder / name, marker);
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool anythingAt(const fs::path& path) {
    std::error_code ignored;
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // something in the way. If the path can't be examined the answer is false.
    return fs::exists(fs::symlink_status(path, ignored));
}

std::vector<std::string> missingModels(const fs::path& folder, const std::set<std::string>& models) {
    std::vector<std::string> missing;
    for (const auto& name : models)
        if (!anythingAt(folder / name)) missing.push_back(name);
    std::sort(missing.begin(), missing.end());
    return missing;
}

void prepareForDownload(const fs::path& folder, const std::string& revision) {
    // Matching content stays, so files from an earlier attempt at the same revision survive. Any
    // other revision is removed whole before the new one starts, which keeps files of two
    // revisions from mixing.
    if (matchesRevision(folder, revision)) {
        fs::create_directories(folder);
        return;
    }
    if (anythingAt(folder)) fs::remove_all(folder);
    fs::create_directories(folder);
    // Written before any model file arrives, because a folder without a marker reads as "main" and
    // an interrupted download of another revision would later be taken for it. For "main" itself
    // the absence is enough.
    if (revision != "main") writeFileAtomically(folder / revisionMarkerName, revision + "\n");
}

void createDirectoryRobustly(const fs::path& folder) {
    std::error_code ignored;
    if (fs::is_directory(folder, ignored)) return;
    fs::path current;
    // Goes down from the root one component at a time. At the first missing one the rest is
    // created in a single call; anything on the way that is not a folder is deleted and replaced.
    // With a file at "/a/b", the path "/a/b/c" has that file removed, then "b" and "c" created.
    for (const auto& component : folder) {
        current /= component;
        // The root can't be created, and a trailing slash yields an empty last component.
        if (component == folder.root_path() || component.empty()) continue;
        const fs::file_status status = fs::symlink_status(current, ignored);
        if (!fs::exists(status)) {
            fs::create_directories(folder);
            return;
        }
        // This status follows links, so a link to a folder is kept, while a dangling link or one
        // to a file is replaced. The removal below takes the link and not its target.
        if (fs::is_directory(fs::status(current, ignored))) continue;
        logger().warning("Removing file blocking directory creation: " + current.string());
        fs::remove(current);
        fs::create_directory(current);
    }
}

void validateModelFileLayout(const fs::path& file, const std::string& name) {
    std::error_code ignored;
    // Follows links, so a link to a regular file passes and a dangling one is reported as not
    // found.
    const fs::file_status status = fs::status(file, ignored);
    if (!fs::exists(status))
        throw ModelFileError(ModelFileError::Kind::noSuchFile, file, "Model file not found: " + name);
    if (!fs::is_regular_file(status))
        throw ModelFileError(ModelFileError::Kind::corruptFile, file, "Model path is not a file: " + name);
    char magic[4] = {};
    std::ifstream in(file, std::ios::binary);
    // A file shorter than four bytes fails the read and gets the same error as one with other
    // leading bytes.
    if (!in.read(magic, 4) || std::string_view(magic, 4) != "GGUF") {
        logger().error("Missing GGUF header in " + name);
        throw ModelFileError(ModelFileError::Kind::corruptFile, file, "Missing GGUF header in model: " + name);
    }
}

namespace {

// What stands at the path when it is no regular file with something in it.
std::optional<std::string> notAFile(const fs::path& file, const std::string& name) {
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    // The order matters: each test narrows what the path can be, and the size is asked only of a
    // regular file. Links are followed, so a dangling link is reported as missing.
    if (!fs::exists(status)) return name + " is missing";
    if (fs::is_directory(status)) return name + " is a folder, not a file";
    if (!fs::is_regular_file(status)) return name + " is not a regular file";
    const auto size = fs::file_size(file, error);
    if (error) return name + " can't be read";
    if (size == 0) return name + " is empty";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> modelFileProblem(const fs::path& file, const std::string& name,
                                            std::string_view architecture) {
    // The cheap checks on the path come first, so the header reader only gets a regular file with
    // something in it.
    if (auto problem = notAFile(file, name)) return problem;
    try {
        const auto header = GgufFile::readHeader(file);
        // The wrong kind of model is reported before a short one, since downloading the rest would
        // not help. An empty `architecture` accepts any model.
        if (!architecture.empty() && header.architecture != architecture)
            return name +
                   (header.architecture.empty()
                        ? std::string(" names no model")
                        : " holds " + ModelNames::OfflineDiarizer::modelWords(header.architecture)) +
                   ", not " + ModelNames::OfflineDiarizer::modelWords(architecture);
        if (header.fileBytes < header.requiredBytes) {
            const auto have = static_cast<std::int64_t>(header.fileBytes);
            const auto need = static_cast<std::int64_t>(header.requiredBytes);
            // A few bytes short round to the same size: then the bytes say it.
            if (formatByteCount(have) == formatByteCount(need))
                return name + " is cut short (" + std::to_string(have) + " of " + std::to_string(need) + " bytes)";
            return name + " is cut short (" + formatByteCount(have) + " of " + formatByteCount(need) + ")";
        }
        return std::nullopt;
    } catch (const ModelLoadError& error) {
        using Kind = ModelLoadError::Kind;
        // Errors from the header reader become short texts here; the catch-all below covers
        // everything else, so the caller gets a description and no exception from the header
        // reading.
        switch (error.kind()) {
        case Kind::truncated: return name + " is cut short";
        case Kind::notModelFile: return name + " is not a model file";
        case Kind::unreadable: return name + " can't be read";
        default: return name + " is damaged";
        }
    } catch (...) {
        return name + " can't be read";
    }
}

std::optional<std::string> parametersFileProblem(const fs::path& file, const std::string& name) {
    if (auto problem = notAFile(file, name)) return problem;
    std::error_code error;
    // The size is bounded before the whole file is read into memory and parsed.
    if (fs::file_size(file, error) > GgufFile::maxHeaderBytes) return name + " is too large";
    try {
        const auto json = parseJson(readFile(file));
        // For a document that is no object, end() stands for "not found". The && chain below then
        // stops before anything is dereferenced, and each level is checked for its type before the
        // next is looked up.
        const auto tensors = json.is_object() ? json.find("tensors") : json.end();
        const bool hasPsi = tensors != json.end() && tensors->is_object() && tensors->contains("psi") &&
                            (*tensors)["psi"].is_object() && (*tensors)["psi"].contains("data_base64") &&
                            (*tensors)["psi"]["data_base64"].is_string();
        // Only the presence of the text is tested here; its base64 content is not decoded.
        if (!hasPsi) return name + " holds no PLDA parameters";
        return std::nullopt;
    } catch (...) {
        return name + " is damaged";
    }
}

std::string damagedInstallDescription(const fs::path& folder) {
    return "The speaker models in " + folder.string() +
           " are damaged or unmarked: download them again or choose a folder in Settings \u203a Transcription.";
}

void purgeCorruptedCache(const fs::path& folder) {
    std::error_code error;
    // The overload with an error code doesn't throw on file-system errors. Three results follow:
    // something was deleted (logged), nothing was there (silent), or the deletion failed, which is
    // only logged so that the caller can go on.
    const auto removed = fs::remove_all(folder, error);
    if (!error && removed > 0) {
        logger().info("Successfully deleted corrupted cache at " + folder.string());
        return;
    }
    if (!error || error == std::errc::no_such_file_or_directory) return;
    logger().warning("Failed to delete cache: " + error.message());
    logger().info("Will attempt to overwrite during re-download");
}

std::vector<std::string> undersizedFiles(const std::vector<RemoteFile>& remote, const fs::path& folder,
                                         const std::optional<std::string>& subPath) {
    std::vector<std::string> entries;
    for (const auto& file : remote) {
        // A size of 0 or less gives nothing to compare with: the file is listed as empty, or its
        // size is unknown (-1).
        if (file.size <= 0) continue;
        std::string relative = file.path;
        // The slash is part of the prefix, so with subPath "v1" the path "v1/a.gguf" becomes
        // "a.gguf" while "v10/a.gguf" stays whole.
        if (subPath && relative.rfind(*subPath + "/", 0) == 0) relative.erase(0, subPath->size() + 1);
        std::error_code error;
        const auto size = fs::file_size(folder / relative, error);
        // A file that is missing or can't be measured counts as 0 bytes and is therefore reported,
        // for example "a.gguf (0/1000 bytes)". Files larger than listed are not.
        const std::int64_t local = error ? 0 : static_cast<std::int64_t>(size);
        if (local < file.size)
            entries.push_back(relative + " (" + std::to_string(local) + "/" + std::to_string(file.size) + " bytes)");
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

}  // namespace velmarin::ModelCache
