#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmarin::app::testing {

// What a seeded package carries besides its two episodes.
struct PackageSeed {
    std::optional<std::string> feedURL;
    std::optional<std::string> promptOverride;
    bool settings = true;  // "analyzer.json" present, made by "gpt-package" of OpenAI
};

// A package folder titled "Package Show" with a transcript for "ep-1" and for
// "gone", an episode no feed lists any more. Returns `root`.
std::filesystem::path writePackage(const std::filesystem::path& root, const PackageSeed& seed);

// Points the system's temporary folder (TMPDIR) at a folder of the test while
// it lives, so that the staged copies a test counts are its own even when
// other tests run beside it.
class OwnTemporaryFolder {
public:
    explicit OwnTemporaryFolder(const std::filesystem::path& folder);
    ~OwnTemporaryFolder();
    OwnTemporaryFolder(const OwnTemporaryFolder&) = delete;
    OwnTemporaryFolder& operator=(const OwnTemporaryFolder&) = delete;

private:
    std::optional<std::string> previous_;
};

// The staged package copies ("velmarin-package-...") in the temporary folder, sorted.
std::vector<std::filesystem::path> stagedCopies();

}  // namespace velmarin::app::testing
