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
// archive.
struct Destination {
    std::filesystem::path path;  // empty when there is a problem
    std::string problem;         // what to do instead; empty when the path is good
};
Destination exportDestination(const std::filesystem::path& folder, std::string_view typed,
                              const std::filesystem::path& home, const IsFolder& isFolder);

}  // namespace velmarin::app::PackagePanelRules
