#pragma once

#include <filesystem>
#include <stop_token>
#include <string_view>

#include "store/PodcastFolder.h"

namespace velmarin {

class AnalyzerPackage;

// What a package tree may hold, and the checks that keep the application from
// following anything out of it. Stateless; every function may run on any
// thread and throws on the first problem found.
namespace PackageValidation {

// Exactly 20 bytes of "0"-"9" and "a"-"f".
bool isStem(std::string_view text);

// Copies a package folder that came from outside into `destination` (which
// must not exist; its parent must), entry by entry through descriptors opened
// relative to their folder without following links. Refuses a linked package
// folder, unknown names, links, special files, hard-linked files and nested
// folders with PackageError::invalidContents, a folder without "manifest.json"
// with notAPackage. ".DS_Store" files and whatever "speakers" holds are checked
// but not copied. Folders are made 0700, files 0600. Honours `stop` at every
// entry and between buffers (CancellationError). A failed copy leaves what it
// copied so far for the caller to remove.
void copy(const std::filesystem::path& source, const std::filesystem::path& destination, std::stop_token stop = {});

// Reads a copied package as the import will: manifest, analyzer settings,
// episode list, every declared episode file and "speakers.json"; then refuses
// an episode file the list does not declare. Passes every reader's error on.
void validate(const AnalyzerPackage& package, std::stop_token stop = {});

// Refuses (invalidContents) a podcast folder whose import targets hold a link,
// a special file or anything that resolves outside the folder. Targets that do
// not exist pass. Other file errors pass on.
void validateDestination(const PodcastFolder& folder);

}  // namespace PackageValidation

}  // namespace velmarin
