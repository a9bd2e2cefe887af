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
    };
    for (const auto& [typed, path, problem] : std::vector<Case>{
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
             {"Sub/Daily.zip", "", "There is no folder “/home/ann/Documents/Sub”. Choose a folder that exists."},
             {"/tmp/Daily.velmarin.zip", "", "“Daily.velmarin.zip” is a folder. Type another name for the package."},
         }) {
        const auto destination = exportDestination("/home/ann/Documents", typed, home, isFolder);
        EXPECT_EQ(destination.path, fs::path(path)) << typed;
        EXPECT_EQ(destination.problem, problem) << typed;
    }
}

}  // namespace
}  // namespace velmarin::app
