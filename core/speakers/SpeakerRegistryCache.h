#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "speakers/FileStamp.h"
#include "speakers/SpeakerRegistry.h"

namespace velmarin {

// Registries as last parsed from their files, handed out again while the
// file's stamp vouches that the file still holds them: every worker step reads
// the podcast's registry, and parsing one with many reference voices costs far
// more than a look at the file. Thread-safe.
class SpeakerRegistryCache {
public:
    static constexpr std::size_t capacity = 16;  // files; the least recently used goes first

    static SpeakerRegistryCache& shared();

    // The held registry when its file is unchanged, otherwise parse(file),
    // kept when it succeeds. Failures of parse pass through and drop what
    // was held for the file.
    SpeakerRegistry read(const std::filesystem::path& file,
                         const std::function<SpeakerRegistry(const std::filesystem::path&)>& parse);

    // What was just written to the file (`bytes` long), held as its content.
    // The stamp taken after the write vouches for it at once: nothing was read
    // under it, and a writer that replaces the file later gets a new stamp
    // (a rename brings a new inode). When the file no longer has the written
    // size, someone replaced it meanwhile and nothing is held.
    void remember(const std::filesystem::path& file, std::uintmax_t bytes, SpeakerRegistry registry);

private:
    struct Held {
        FileStamp stamp;  // taken before the parse
        std::shared_ptr<const SpeakerRegistry> registry;
        std::uint64_t used = 0;
    };

    // Holds `registry` for the file under `stamp`, making room first. Lock held.
    void hold(const std::filesystem::path& file, const FileStamp& stamp,
              std::shared_ptr<const SpeakerRegistry> registry);

    std::mutex mutex_;
    std::map<std::filesystem::path, Held> held_;
    std::uint64_t uses_ = 0;
};

}  // namespace velmarin
