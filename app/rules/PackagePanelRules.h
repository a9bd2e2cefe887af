#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// Where the package panels open and what a name typed in the export panel
// stands for.
namespace velmarin::app::PackagePanelRules {

using IsFolder = std::function<bool(const std::filesystem::path&)>;

// The folder the export panel opens at: the documents folder when there is
// one, else the home folder.
std::filesystem::path exportFolder(const std::filesystem::path& documents, const std::filesystem::path& home,
                                   const IsFolder& isFolder);

// The archive a typed name stands for, or why it stands for none. A bare name
// is taken in the panel's folder, a full path ("/…" or "~/…") as it is, and
// ".zip" is added when the name lacks it, so the export always writes an
// archive. A name with folders in the panel's folder ("Sub/Daily.zip") may
// name folders that don't exist yet: they are made when the export is
// confirmed. A full path must name a folder that exists.
struct Destination {
    std::filesystem::path path;  // empty when there is a problem
    std::string problem;         // what to do instead; empty when the path is good
    bool makesFolders = false;   // the archive's folder is to be made first
};
Destination exportDestination(const std::filesystem::path& folder, std::string_view typed,
                              const std::filesystem::path& home, const IsFolder& isFolder);

// The new folder a name typed in a panel's New Folder field stands for, in
// `folder`, or why it stands for none.
struct NewFolder {
    std::filesystem::path path;  // empty when there is a problem
    std::string problem;
};
using Exists = std::function<bool(const std::filesystem::path&)>;
NewFolder newFolder(const std::filesystem::path& folder, std::string_view typed, const Exists& exists);

// The question asked before an export replaces an archive that is there.
std::string replaceQuestion(const std::filesystem::path& destination);

}  // namespace velmarin::app::PackagePanelRules
