/*
 * Turns a typed name into a path or into a message saying why it can't be one. The disk is asked
 * about only through the `isFolder` and `exists` callbacks, and nothing is created here:
 * `makesFolders` tells the caller that the archive's folder has to be made first.
 */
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

// Ignores case, so "Daily.ZIP" gets no second ending.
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
    bool inFolder = false;
    if (name == "~" || name.starts_with("~/")) {
        // For "~" alone the cut is limited to the one character there is. The path is then the
        // home folder with no file name, which the check below answers with a message.
        path = home / fs::path(std::string(name.substr(std::min<std::size_t>(2, name.size()))));
    } else if (fs::path(std::string(name)).is_absolute()) {
        path = fs::path(std::string(name));
    } else {
        path = folder / fs::path(std::string(name));
        inFolder = true;
    }
    // Normalizing first lets the next check catch names that end in a folder: "Sub/" and "Sub/.."
    // both end without a file name.
    path = path.lexically_normal();
    if (!path.has_filename()) return {.path = {}, .problem = "Type a name for the package after the folder."};
    auto file = path.filename().string();
    // The ending is added, not exchanged: "Daily.v2" becomes "Daily.v2.zip".
    if (!endsWithZip(file)) path.replace_filename(file + ".zip");
    const auto parent = path.parent_path();
    bool makesFolders = false;
    if (!isFolder(parent)) {
        // Folders are made only inside the panel's own folder, never by a ".." out of it.
        const auto relative = parent.lexically_relative(folder.lexically_normal());
        // With the panel at "/p", "Sub/Daily" has the parent "/p/Sub", which is "Sub" relative to
        // it and may be made; "../x/Daily" gives "../x" and is refused. A relative path of "."
        // means the panel's folder itself is missing.
        const bool inside = inFolder && !relative.empty() && relative != "." && *relative.begin() != "..";
        if (!inside)
            return {.path = {},
                    .problem = "There is no folder “" + parent.string() + "”. Choose a folder that exists."};
        makesFolders = true;
    }
    // Asked after the ending was added, so typing "Daily" also finds a folder called "Daily.zip".
    if (isFolder(path))
        return {.path = {},
                .problem = "“" + path.filename().string() + "” is a folder. Type another name for the package."};
    return {.path = path, .problem = {}, .makesFolders = makesFolders};
}

NewFolder newFolder(const fs::path& folder, std::string_view typed, const Exists& exists) {
    const auto name = std::string(text::trimmedView(typed));
    if (name.empty()) return {.path = {}, .problem = "Type a name for the new folder."};
    // Must come before the join below, where a name starting with "/" would replace `folder`
    // altogether.
    if (name == "." || name == ".." || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        return {.path = {}, .problem = "A folder's name can't be “.” or “..” or hold “/”. Type another name."};
    const auto path = folder / name;
    if (exists(path)) return {.path = {}, .problem = "“" + name + "” is already there. Type another name."};
    return {.path = path, .problem = {}};
}

std::string replaceQuestion(const fs::path& destination) {
    return "“" + destination.filename().string() + "” already exists. Replace it?";
}

}  // namespace velmarin::app::PackagePanelRules
