/*
 * Builds the package errors: each factory pairs a kind with the sentence shown to the user and
 * goes through the private constructor. The version or reason is stored beside the text, so
 * callers can branch on it without parsing what().
 */
#include "packages/PackageError.h"

#include <utility>

namespace velmarin {

// The text goes only to runtime_error. Equality ignores it, so two write failures that differ just
// in the folder compare equal.
PackageError::PackageError(Kind kind, std::int64_t version, std::string reason, const std::string& text)
    : std::runtime_error(text), kind_(kind), version_(version), reason_(std::move(reason)) {}

PackageError PackageError::unsupportedVersion(std::int64_t version) {
    return {Kind::unsupportedVersion,
            version,
            {},
            "This package was written by a newer Velmarin (format " + std::to_string(version) +
                "). Update the app to import it."};
}

PackageError PackageError::archiveFailed(std::string reason) {
    // Composed first, because the return statement moves `reason` away.
    const std::string text = "Couldn't handle the zip archive: " + reason;
    return {Kind::archiveFailed, 0, std::move(reason), text};
}

PackageError PackageError::invalidContents(std::string reason) {
    const std::string text = "This package cannot be imported. " + reason;
    return {Kind::invalidContents, 0, std::move(reason), text};
}

PackageError PackageError::notAPackage() {
    return {Kind::notAPackage, 0, {}, "That is not a Velmarin package: no manifest.json inside."};
}

PackageError PackageError::destinationExists() {
    return {Kind::destinationExists, 0, {}, "Something already exists at that location."};
}

PackageError PackageError::writeFailed(std::string reason, const std::string& folder, bool diskFull, bool kept) {
    // On a full disk the shown text drops the system's reason, but the error still stores it. With
    // `kept` set, the sentence about the old package stands between the failure and the advice.
    const std::string what = diskFull
                                 ? "The package couldn't be written: there is no free space left in \u201C" + folder +
                                       "\u201D."
                                 : "The package couldn't be written in \u201C" + folder + "\u201D (" + reason + ").";
    const std::string keeping = kept ? " The package that was already there is kept as it was." : "";
    const std::string advice = diskFull ? " Free some space on that disk, then export again."
                                        : " Choose a folder you can write to, then export again.";
    return {Kind::writeFailed, 0, std::move(reason), what + keeping + advice};
}

}  // namespace velmarin
