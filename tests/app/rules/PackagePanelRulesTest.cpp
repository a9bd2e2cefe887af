#include "rules/PackagePanelRules.h"

#include <gtest/gtest.h>

#include <set>

namespace velmarin::app {
namespace {

namespace fs = std::filesystem;
using PackagePanelRules::exportDestination;
using PackagePanelRules::exportFolder;

// A computer with these folders and nothing else.
PackagePanelRules::IsFolder folders(std::set<fs::path> existing) {
    return [existing = std::move(existing)](const fs::path& path) { return existing.contains(path); };
}

TEST(PackagePanelRules, TheExportPanelOpensInAFolderThatExists) {
    const fs::path home = "/home/ann";
    const fs::path documents = "/home/ann/Documents";
    EXPECT_EQ(exportFolder(documents, home, folders({home, documents})), documents);
    EXPECT_EQ(exportFolder(documents, home, folders({home})), home) << "no documents folder";
    EXPECT_EQ(exportFolder({}, home, folders({home})), home) << "no documents location at all";
}

TEST(PackagePanelRules, ATypedNameBecomesAnArchiveOrSaysWhyNot) {
    const fs::path home = "/home/ann";
    const auto isFolder = folders({"/", "/home", home, "/home/ann/Documents", "/tmp", "/tmp/Daily.velmarin.zip"});
    struct Case {
        const char* typed;
        const char* path;
        const char* problem;
        bool makesFolders = false;
    };
    for (const auto& [typed, path, problem, makesFolders] : std::vector<Case>{
             {"Daily.velmarin.zip", "/home/ann/Documents/Daily.velmarin.zip", ""},
             {"  Daily  ", "/home/ann/Documents/Daily.zip", ""},
             {"Daily.velmarin", "/home/ann/Documents/Daily.velmarin.zip", ""},
             {"Daily.ZIP", "/home/ann/Documents/Daily.ZIP", ""},
             {"/tmp/Daily", "/tmp/Daily.zip", ""},
             {"/tmp/../home/ann/out.zip", "/home/ann/out.zip", ""},
             {"~/Daily.velmarin.zip", "/home/ann/Daily.velmarin.zip", ""},
             {"", "", "Type a name for the package."},
             {" \t", "", "Type a name for the package."},
             {"/tmp/", "", "Type a name for the package after the folder."},
             {"~", "", "Type a name for the package after the folder."},
             {"/nowhere/Daily.zip", "", "There is no folder “/nowhere”. Choose a folder that exists."},
             {"Sub/Daily.zip", "/home/ann/Documents/Sub/Daily.zip", "", true},
             {"Sub/Deeper/Daily", "/home/ann/Documents/Sub/Deeper/Daily.zip", "", true},
             {"../Elsewhere/Daily.zip", "", "There is no folder “/home/ann/Elsewhere”. Choose a folder that exists."},
             {"~/Sub/Daily.zip", "", "There is no folder “/home/ann/Sub”. Choose a folder that exists."},
             {"/tmp/Daily.velmarin.zip", "", "“Daily.velmarin.zip” is a folder. Type another name for the package."},
         }) {
        const auto destination = exportDestination("/home/ann/Documents", typed, home, isFolder);
        EXPECT_EQ(destination.path, fs::path(path)) << typed;
        EXPECT_EQ(destination.problem, problem) << typed;
        EXPECT_EQ(destination.makesFolders, makesFolders) << typed;
    }
}

TEST(PackagePanelRules, ANewFolderIsOneNewNameInTheFolderShown) {
    const std::set<fs::path> existing{"/home/ann/Documents/Old"};
    const auto exists = [&](const fs::path& path) { return existing.contains(path); };
    struct Case {
        const char* typed;
        const char* path;
        const char* problem;
    } const cases[] = {
        {"Packages", "/home/ann/Documents/Packages", ""},
        {"  Spring 2024 ", "/home/ann/Documents/Spring 2024", ""},
        {"", "", "Type a name for the new folder."},
        {"Old", "", "“Old” is already there. Type another name."},
        {"a/b", "", "A folder's name can't be “.” or “..” or hold “/”. Type another name."},
        {"..", "", "A folder's name can't be “.” or “..” or hold “/”. Type another name."},
    };
    for (const auto& c : cases) {
        const auto made = PackagePanelRules::newFolder("/home/ann/Documents", c.typed, exists);
        EXPECT_EQ(made.path, fs::path(c.path)) << c.typed;
        EXPECT_EQ(made.problem, c.problem) << c.typed;
    }
    EXPECT_EQ(PackagePanelRules::replaceQuestion("/tmp/Daily.velmarin.zip"),
              "“Daily.velmarin.zip” already exists. Replace it?");
}

}  // namespace
}  // namespace velmarin::app
