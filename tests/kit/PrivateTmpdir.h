#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/TemporaryFolder.h"

namespace velmarin::testkit {

// Points TMPDIR at a fresh folder of its own while it lives, so that a test sees
// only the temporary files it made itself, whatever runs beside it.
class PrivateTmpdir {
public:
    PrivateTmpdir() {
        if (const char* old = std::getenv("TMPDIR")) saved_ = old;
        ::setenv("TMPDIR", folder_.path().c_str(), 1);
    }
    ~PrivateTmpdir() {
        if (saved_)
            ::setenv("TMPDIR", saved_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    PrivateTmpdir(const PrivateTmpdir&) = delete;
    PrivateTmpdir& operator=(const PrivateTmpdir&) = delete;

    const std::filesystem::path& path() const { return folder_.path(); }

    // Names of the entries that start with `prefix`.
    std::vector<std::string> entriesStartingWith(const std::string& prefix) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path())) {
            auto name = entry.path().filename().string();
            if (name.starts_with(prefix)) names.push_back(std::move(name));
        }
        return names;
    }

private:
    TemporaryFolder folder_{"velmarin-tmpdir-"};
    std::optional<std::string> saved_;
};

}  // namespace velmarin::testkit
