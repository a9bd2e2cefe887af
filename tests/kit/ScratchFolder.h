/*
 * Makes a uniquely named folder on construction and deletes it on destruction; the object can't be
 * copied, so no second one deletes the same folder.
 */
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include <stdlib.h>

namespace velmarin::testkit {

// A private folder under the system temporary folder, removed with its contents.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix = "velmarin-test-") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
        // mkdtemp writes the chosen name over the six X's in place, so path_ is taken from the
        // string afterwards.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("couldn't create " + pattern);
        path_ = pattern;
    }
    ~ScratchFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace velmarin::testkit
