#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace velmarin::app::testing {

// Points the process's temporary folder (TMPDIR) at `folder` for the
// object's life, so a test can see every temporary folder the code makes.
class TempDirectoryOverride {
public:
    explicit TempDirectoryOverride(const std::filesystem::path& folder) {
        if (const char* earlier = std::getenv("TMPDIR")) earlier_ = earlier;
        std::filesystem::create_directories(folder);
        setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TempDirectoryOverride() {
        if (earlier_) {
            setenv("TMPDIR", earlier_->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    TempDirectoryOverride(const TempDirectoryOverride&) = delete;
    TempDirectoryOverride& operator=(const TempDirectoryOverride&) = delete;

private:
    std::optional<std::string> earlier_;
};

}  // namespace velmarin::app::testing
