#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmarin::testing {

// Points the system's temporary folder ($TMPDIR) at a given folder while it
// lives, so the working folders an operation makes there can be counted.
class TemporaryDirectoryOverride {
public:
    explicit TemporaryDirectoryOverride(const std::filesystem::path& folder) : folder_(folder) {
        std::filesystem::create_directories(folder);
        if (const char* old = std::getenv("TMPDIR")) old_ = old;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TemporaryDirectoryOverride() {
        if (old_)
            ::setenv("TMPDIR", old_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    TemporaryDirectoryOverride(const TemporaryDirectoryOverride&) = delete;
    TemporaryDirectoryOverride& operator=(const TemporaryDirectoryOverride&) = delete;

    // Names directly in the folder.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) found.push_back(entry.path().filename());
        return found;
    }

private:
    std::filesystem::path folder_;
    std::optional<std::string> old_;
};

}  // namespace velmarin::testing
