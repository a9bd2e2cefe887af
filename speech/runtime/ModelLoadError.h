#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace velmarin {

// A model file that cannot be used. Never retryable: the same bytes fail the
// same way, so the store's recovery fetches the file again instead.
class ModelLoadError : public std::runtime_error {
public:
    enum class Kind {
        unreadable,           // cannot be opened or read
        truncated,            // ends before what its header promises
        notModelFile,         // no model file header
        malformed,            // header fields out of range or inconsistent
        unknownArchitecture,  // an architecture this program does not run
        badMetadata,          // a hyper-parameter missing or out of range
        missingTensor,
        wrongShape,
        wrongType,
        offsetOutOfRange,  // tensor data outside the file or misaligned
        nonFiniteWeight,   // a tensor value that is NaN or infinite
        changed,           // not the bytes recorded when its folder was installed
    };

    ModelLoadError(Kind kind, std::filesystem::path path, const std::string& detail)
        : std::runtime_error("Cannot load model " + path.filename().string() + ": " + detail), kind_(kind),
          path_(std::move(path)), detail_(detail) {}

    Kind kind() const noexcept { return kind_; }
    const std::filesystem::path& path() const noexcept { return path_; }
    // What is wrong with the file, without its name.
    const std::string& detail() const noexcept { return detail_; }

private:
    Kind kind_;
    std::filesystem::path path_;
    std::string detail_;
};

}  // namespace velmarin
