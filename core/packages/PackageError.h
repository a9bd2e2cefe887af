#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace velmarin {

// Failures of reading, opening and writing packages; what() is the text shown
// to the user.
class PackageError : public std::runtime_error {
public:
    enum class Kind {
        unsupportedVersion,  // written by a newer format; version() holds it
        archiveFailed,       // the zip archive could not be read or written; reason() says why
        invalidContents,     // the package holds something it must not; reason() says what
        notAPackage,         // no manifest.json
        destinationExists,   // an export would overwrite something
        writeFailed,         // an export's files could not be written; reason() is the system's words
    };

    static PackageError unsupportedVersion(std::int64_t version);
    static PackageError archiveFailed(std::string reason);
    static PackageError invalidContents(std::string reason);
    static PackageError notAPackage();
    static PackageError destinationExists();
    // Names the folder that could not be written to, never the export's own
    // hidden working files; `diskFull` tells the user to free space there,
    // `kept` that what was at the destination before is still there.
    static PackageError writeFailed(std::string reason, const std::string& folder, bool diskFull, bool kept = false);

    // The reasons of invalidContents raised by the readers and checks.
    static constexpr const char* invalidStem = "An episode has an invalid file name.";
    static constexpr const char* duplicateStem = "More than one episode has the same file name.";
    static constexpr const char* linkedPackageFolder = "The package folder must not be a symbolic link.";
    static constexpr const char* unexpectedEntry = "The package contains an unexpected entry.";
    static constexpr const char* linkedEntry = "Package entries must not be symbolic links.";
    static constexpr const char* irregularEntry = "Package entries must be regular files, not links or special files.";
    static constexpr const char* undeclaredFile = "An episode file is not declared in episodes.json.";
    static constexpr const char* unsafeDestination = "The import destination contains a link or special file.";

    Kind kind() const noexcept { return kind_; }
    // The format number of unsupportedVersion; 0 for the other kinds.
    std::int64_t version() const noexcept { return version_; }
    // The reason of archiveFailed and invalidContents; empty for the others.
    const std::string& reason() const noexcept { return reason_; }

    friend bool operator==(const PackageError& a, const PackageError& b) noexcept {
        return a.kind_ == b.kind_ && a.version_ == b.version_ && a.reason_ == b.reason_;
    }

private:
    PackageError(Kind kind, std::int64_t version, std::string reason, const std::string& text);

    Kind kind_;
    std::int64_t version_;
    std::string reason_;
};

}  // namespace velmarin
