/*
 * Copies a package into a staging folder, checks that copy, and checks the places an import will
 * write to. The copy walks the source through open descriptors without following links and refuses
 * names or file kinds that do not belong. Validation then loads the copied files by path and
 * compares the episode folders with the episode list, so it needs a finished copy. The destination
 * check is independent of both and looks only at the podcast folder.
 */
#include "packages/PackageValidation.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "analysis/Analysis.h"
#include "analysis/AnalyzerConfig.h"
#include "packages/AnalyzerPackage.h"
#include "packages/PackageError.h"
#include "packages/PackageUtterances.h"
#include "speakers/DiarizationFiles.h"
#include "speakers/SpeakerRegistry.h"
#include "support/CancellationError.h"
#include "support/FileDescriptor.h"
#include "transcription/TranscriptFiles.h"

namespace velmarin::PackageValidation {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 5> packageFolders = {"transcripts", "analysis", "diarization", "utterances",
                                                            "speakers"};
constexpr std::array<std::string_view, 6> packageFiles = {"manifest.json", "analyzer.json", "episodes.json",
                                                          "speakers.json", "artwork.jpg",   ".DS_Store"};
// Folders whose entries validate compares with the episode list. "speakers" is not among them
// because the copy leaves it empty.
constexpr std::array<std::string_view, 4> episodeFolders = {"transcripts", "analysis", "diarization", "utterances"};
constexpr std::array<std::string_view, 5> alwaysDeclared = {"manifest.json", "analyzer.json", "episodes.json",
                                                            "artwork.jpg", "speakers.json"};
// Also the most that is copied between two looks at the stop token.
constexpr std::size_t copyBufferBytes = 1048576;

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
    for (const auto member : names) {
        if (member == name) return true;
    }
    return false;
}

void checkStop(const std::stop_token& stop) {
    if (stop.stop_requested()) throw CancellationError();
}

[[noreturn]] void throwErrno(int error, const char* what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Owns the stream and, through closedir, the descriptor beneath it. It can't be copied, as two
// owners would close the same stream twice. A null stream is accepted so that the caller can test
// get().
class DirectoryStream {
public:
    explicit DirectoryStream(DIR* stream) : stream_(stream) {}
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;
    ~DirectoryStream() {
        if (stream_ != nullptr) ::closedir(stream_);
    }
    DIR* get() const { return stream_; }

private:
    DIR* stream_;
};

// A path ending in "/" has no filename, and its parent is the same path without that separator:
// "/a/b/" becomes "/a/b". The root "/" has no relative part, which ends the loop and leaves it
// unchanged.
fs::path withoutTrailingSeparator(fs::path path) {
    while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
    return path;
}

bool isEpisodeFileName(std::string_view name) {
    constexpr std::string_view extension = ".json";
    // The extension test runs first, so the subtraction can't wrap for a short name. A name that
    // passes has 25 characters, 20 of stem and 5 of extension.
    return name.ends_with(extension) && isStem(name.substr(0, name.size() - extension.size()));
}

// The target must not exist yet, since O_EXCL turns an existing one into an error. A failure or a
// stop leaves the partial file behind for the caller to remove.
void copyContents(int source, const fs::path& target, const std::stop_token& stop) {
    FileDescriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) throwErrno(errno, "Can't create the copy", target);
    // The mode given to open is reduced by the umask; the copy is exactly 0600.
    if (::fchmod(out.get(), 0600) != 0) throwErrno(errno, "Can't set the copy's permissions", target);
    std::vector<char> buffer(copyBufferBytes);
    for (;;) {
        const ssize_t got = ::read(source, buffer.data(), buffer.size());
        if (got < 0) {
            // A signal came before any byte was read, so trying again loses nothing.
            if (errno == EINTR) continue;
            throwErrno(errno, "Can't read a package entry", target.filename());
        }
        if (got == 0) break;
        checkStop(stop);
        writeAll(out.get(), buffer.data(), static_cast<std::size_t>(got), target);
    }
}

// `child` is the subfolder's name, or none at the package root, and selects which names are
// allowed. Only the root call can recurse, because isFolder stays false below it; a folder inside
// "speakers", for example, opens but then fails the regular-file test.
void copyDirectory(int directory, const fs::path& to, const std::optional<std::string>& child,
                   const std::stop_token& stop) {
    // An existing folder is an error, so each folder of the copy starts empty. The chmod after it
    // undoes what the umask took from the mode.
    if (::mkdir(to.c_str(), 0700) != 0) throwErrno(errno, "Can't create a folder of the copy", to);
    if (::chmod(to.c_str(), 0700) != 0) throwErrno(errno, "Can't set a folder's permissions", to);

    // The stream takes over the descriptor it is given and closes it at the end. It gets a
    // duplicate so that the caller's descriptor stays valid for openat below.
    const int duplicate = ::fcntl(directory, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) throwErrno(EIO, "Can't list a package folder", to.filename());
    DirectoryStream stream(::fdopendir(duplicate));
    if (stream.get() == nullptr) {
        ::close(duplicate);
        throwErrno(EIO, "Can't list a package folder", to.filename());
    }

    for (;;) {
        // readdir returns null both at the end and on failure. Only errno tells them apart, so it
        // must be cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(stream.get());
        if (entry == nullptr) {
            if (errno != 0) throwErrno(errno, "Can't list a package folder", to.filename());
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        checkStop(stop);

        bool isFolder = false;
        if (!child) {
            // At the root the name decides the kind: a name from packageFolders must open as a
            // folder, one from packageFiles must prove to be a regular file.
            isFolder = contains(packageFolders, name);
            if (!isFolder && !contains(packageFiles, name)) {
                throw PackageError::invalidContents(PackageError::unexpectedEntry);
            }
        } else if (*child != "speakers" && name != ".DS_Store" && !isEpisodeFileName(name)) {
            throw PackageError::invalidContents(PackageError::unexpectedEntry);
        }

        // Non-blocking, so a named pipe opens at once and is then refused as special.
        const int flags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | (isFolder ? O_DIRECTORY : 0);
        // Opening relative to the held descriptor stays in the folder being listed even if its
        // path changes meanwhile. A link, a plain file under a folder's name and any other failure
        // to open all report linkedEntry.
        FileDescriptor opened(::openat(directory, name.c_str(), flags));
        if (opened.get() < 0) throw PackageError::invalidContents(PackageError::linkedEntry);

        if (isFolder) {
            copyDirectory(opened.get(), to / name, name, stop);
            continue;
        }
        struct stat status {};
        // Tested on the open descriptor, so the answer is about the very file that is copied next.
        // A link count other than 1 means the file has a further hard link, or no name left.
        if (::fstat(opened.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1) {
            throw PackageError::invalidContents(PackageError::irregularEntry);
        }
        // These entries were checked like the others but are not copied. validate depends on that
        // for ".DS_Store", which it would refuse in an episode folder as undeclared.
        if (name == ".DS_Store" || child == "speakers") continue;
        copyContents(opened.get(), to / name, stop);
    }
}

std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path());
    return names;
}

// Walks `item` and everything below it with a stack instead of recursion. Each entry found must be
// a regular file or a folder and must resolve to a path under `root`, which has to be canonical
// and without a trailing separator.
void checkDestination(const fs::path& item, const fs::path& root) {
    std::vector<fs::path> pending = {item};
    // The separator keeps siblings out: with root "/a/pod", the path "/a/pod2/x" starts with
    // "/a/pod" but not with "/a/pod/".
    const std::string prefix = root.string() + "/";
    while (!pending.empty()) {
        const fs::path current = std::move(pending.back());
        pending.pop_back();
        std::error_code error;
        // Looks at the entry itself, so a link counts as neither file nor folder and is refused
        // even when it points inside the root.
        const auto status = fs::symlink_status(current, error);
        // Nothing there yet is fine. This must come before the error test, since a missing path
        // may set the error code too.
        if (status.type() == fs::file_type::not_found) continue;
        if (error) throw fs::filesystem_error("Can't look at the import destination", current, error);
        const auto resolved = fs::weakly_canonical(current);
        const bool plain = status.type() == fs::file_type::regular || status.type() == fs::file_type::directory;
        if (!plain || !resolved.string().starts_with(prefix)) {
            throw PackageError::invalidContents(PackageError::unsafeDestination);
        }
        if (status.type() == fs::file_type::directory) {
            auto children = entries(current);
            // Checked in listing order: the stack takes them from its end.
            pending.insert(pending.end(), children.rbegin(), children.rend());
        }
    }
}

}  // namespace

// Accepts exactly 20 lower-case hexadecimal digits. That leaves no room for separators or dots, so
// a stem joined to a folder names a direct child of it.
bool isStem(std::string_view text) {
    if (text.size() != 20) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// The destination must not exist, while its parent must. On an error or a stop, whatever was
// copied so far stays there.
void copy(const fs::path& source, const fs::path& destination, std::stop_token stop) {
    // A trailing "/" would make the kernel follow a link in the last component.
    const fs::path folderPath = withoutTrailingSeparator(source);
    FileDescriptor folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0) throw PackageError::invalidContents(PackageError::linkedPackageFolder);
    struct stat status {};
    // Only presence counts here; a manifest that is a link or a folder is refused later by
    // copyDirectory. Testing first means a folder without a manifest fails before any destination
    // is created.
    if (::fstatat(folder.get(), "manifest.json", &status, AT_SYMLINK_NOFOLLOW) != 0) {
        throw PackageError::notAPackage();
    }
    copyDirectory(folder.get(), destination, std::nullopt, stop);
}

// Checks by loading: results are thrown away and a loader's exception passes through unchanged.
// Manifest, analyzer settings and episode list are read in that order, so the first to fail
// decides the error.
void validate(const AnalyzerPackage& package, std::stop_token stop) {
    (void)package.manifest();
    (void)AnalyzerConfig::loadFrom(package.analyzerPath());
    const auto episodes = package.episodes();

    std::set<std::string> declared(alwaysDeclared.begin(), alwaysDeclared.end());
    // Each flag causes a load and also declares the file's name for the listing below. If stem
    // 0123456789abcdef0123 flags only a transcript, "transcripts/0123456789abcdef0123.json" is
    // declared, and a file of that stem in "analysis" is refused.
    for (const auto& episode : episodes) {
        checkStop(stop);
        const std::string file = episode.stem + ".json";
        if (episode.hasTranscript) {
            declared.insert("transcripts/" + file);
            (void)TranscriptFiles::load(package.transcriptPath(episode.stem));
        }
        if (episode.hasAnalysis) {
            declared.insert("analysis/" + file);
            (void)AnalysisFiles::load(package.analysisPath(episode.stem));
        }
        if (episode.hasDiarization) {
            declared.insert("diarization/" + file);
            (void)DiarizationFiles::load(package.diarizationPath(episode.stem));
        }
        if (episode.hasUtterances) {
            declared.insert("utterances/" + file);
            (void)PackageUtterances::load(package.utterancesPath(episode.stem));
        }
    }

    std::error_code error;
    // No episode flag covers the speaker list, so its presence alone decides whether it is read.
    if (fs::exists(fs::symlink_status(package.speakersPath(), error))) {
        (void)SpeakerRegistry::read(package.speakersPath());
    }

    for (const auto folderName : episodeFolders) {
        const auto folder = package.root() / folderName;
        // An episode folder may be absent altogether.
        if (!fs::exists(fs::symlink_status(folder, error))) continue;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (!declared.contains(std::string(folderName) + "/" + entry.path().filename().string())) {
                throw PackageError::invalidContents(PackageError::undeclaredFile);
            }
        }
    }
}

// Only the listed items are examined, each with all it contains; a link elsewhere in the podcast
// folder does not stop an import.
void validateDestination(const PodcastFolder& folder) {
    // checkDestination resolves each entry before comparing, so the root must be resolved too, or
    // a podcast folder reached through a link would not match its own contents.
    const auto root = withoutTrailingSeparator(fs::weakly_canonical(folder.root()));
    for (const char* target :
         {"analyzer.json", "speakers.json", "transcripts", "analysis", "diarization", "import-unmatched"}) {
        checkDestination(folder.root() / target, root);
    }
}

}  // namespace velmarin::PackageValidation
