#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace velmarin {

// A weights file from the model hub (a PyTorch checkpoint or a NumPy archive)
// that cannot be read. The bytes came from the internet: every way they can be
// wrong ends here, never in a crash. Not retryable: the same bytes fail the same way.
class CheckpointError : public std::runtime_error {
public:
    enum class Kind {
        unreadable,         // the file cannot be opened or read
        tooLarge,           // beyond one of the reader's limits (CheckpointLimits)
        damagedArchive,     // not a zip archive, or one cut short or inconsistent
        corruptEntry,       // an entry fails its checksum or cannot be expanded
        missingEntry,       // no data.pkl, or a storage the pickle names is absent
        duplicateEntry,     // two data.pkl, or two entries of one name
        bigEndian,          // byte order "big", or a '>' array
        unsupportedOpcode,  // a pickle instruction outside the restricted set
        malformedPickle,    // cut short, stack or memo misuse, a value of the wrong kind
        unsupportedType,    // a storage or array element type not read here
        badTensor,          // shape, stride or offset inconsistent with its storage
        badArrayHeader,     // .npy magic, version or header dictionary
        noTensors,          // the checkpoint holds no state dict of tensors
    };

    CheckpointError(Kind kind, std::filesystem::path path, const std::string& detail)
        : std::runtime_error("Cannot read weights file " + path.filename().string() + ": " + detail), kind_(kind),
          path_(std::move(path)) {}

    Kind kind() const noexcept { return kind_; }
    const std::filesystem::path& path() const noexcept { return path_; }

private:
    Kind kind_;
    std::filesystem::path path_;
};

// What the two readers accept at most. The defaults are far above the public
// speaker weights (27 MB, 218 tensors, 6.6 million values) and keep what a
// hostile file can make the reader hold to about a gigabyte.
struct CheckpointLimits {
    std::uint64_t fileBytes = std::uint64_t{1} << 30;
    std::uint64_t entries = 4096;                           // zip entries
    std::uint64_t entryBytes = std::uint64_t{512} << 20;    // one entry, expanded
    std::uint64_t tensorElements = std::uint64_t{1} << 26;  // one tensor or array
    std::uint64_t totalElements = std::uint64_t{1} << 27;   // all tensors or arrays of the file
    std::uint64_t pickleBytes = std::uint64_t{64} << 20;    // data.pkl
    std::uint64_t stackItems = std::uint64_t{1} << 20;      // values on the pickle's stack
    std::uint64_t markDepth = 256;                          // open MARKs, i.e. nesting of built values
    std::uint64_t memoEntries = std::uint64_t{1} << 20;
    std::uint64_t arrayHeaderBytes = 65536;  // one .npy header
};

}  // namespace velmarin
