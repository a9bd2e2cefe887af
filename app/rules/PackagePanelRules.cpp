#include "rules/PackagePanelRules.h"

#include "support/Text.h"

#include <algorithm>
#include <cctype>

namespace velmarin::app::PackagePanelRules {

namespace fs = std::filesystem;

fs::path exportFolder(const fs::path& documents, const fs::path& home, const IsFolder& isFolder) {
    if (!documents.empty() && isFolder(documents)) return documents;
    return home;
}

namespace {

bool endsWithZip(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == ".zip";
}

}  // namespace

Destination exportDestination(const fs::path& folder, std::string_view typed, const fs::path& home,
                              const IsFolder& isFolder) {
    const auto name = text::trimmedView(typed);
    if (name.empty()) return {.path = {}, .problem = "Type a name for the package."};
    fs::path path;
    if (name == "~" || name.starts_with("~/"))
        path = home / fs::path(std::string(name.substr(std::min<std::size_t>(2, name.size()))));
    else if (fs::path(std::string(name)).is_absolute())
        path = fs::path(std::string(name));
    else
        path = folder / fs::path(std::string(name));
    path = path.lexically_normal();
    if (!path.has_filename()) return {.path = {}, .problem = "Type a name for the package after the folder."};
    auto file = path.filename().string();
    if (!endsWithZip(file)) path.replace_filename(file + ".zip");
    const auto parent = path.parent_path();
    if (!isFolder(parent))
        return {.path = {}, .problem = "There is no folder “" + parent.string() + "”. Choose a folder that exists."};
    if (isFolder(path))
        return {.path = {},
                .problem = "“" + path.filename().string() + "” is a folder. Type another name for the package."};
    return {.path = path, .problem = {}};
}

}  // namespace velmarin::app::PackagePanelRules
