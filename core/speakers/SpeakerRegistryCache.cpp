/*
 * Keeps parsed registries in memory and hands out copies while the file's stamp still matches. A
 * read without a match parses through the caller's function and stores the result; a writer can
 * store what it just wrote instead. Both use one insertion step that evicts when full. The mutex
 * guards the map and the use counter and is not held during a parse.
 */
#include "speakers/SpeakerRegistryCache.h"

#include <algorithm>

namespace velmarin {

SpeakerRegistryCache& SpeakerRegistryCache::shared() {
    static SpeakerRegistryCache cache;
    return cache;
}

SpeakerRegistry SpeakerRegistryCache::read(const std::filesystem::path& file,
                                           const std::function<SpeakerRegistry(const std::filesystem::path&)>& parse) {
    const auto stamp = FileStamp::of(file);
    {
        std::lock_guard lock(mutex_);
        if (const auto held = held_.find(file); held != held_.end()) {
            if (FileStamp::unchanged(held->second.stamp, stamp)) {
                held->second.used = ++uses_;
                return *held->second.registry;
            }
            held_.erase(held);
        }
    }
    // Parsed without the lock; a file that changed meanwhile gets a newer
    // stamp than the one kept here, so it is parsed again next time.
    auto registry = std::make_shared<const SpeakerRegistry>(parse(file));
    // Without a stamp no later read could check the content, so the result is returned but not
    // kept.
    if (stamp) {
        std::lock_guard lock(mutex_);
        hold(file, *stamp, registry);
    }
    return *registry;
}

void SpeakerRegistryCache::remember(const std::filesystem::path& file, std::uintmax_t bytes, SpeakerRegistry registry) {
    auto held = std::make_shared<const SpeakerRegistry>(std::move(registry));
    auto stamp = FileStamp::of(file);
    std::lock_guard lock(mutex_);
    if (!stamp || stamp->size != bytes) {
        held_.erase(file);
        return;
    }
    stamp->settled = true;
    hold(file, *stamp, std::move(held));
}

void SpeakerRegistryCache::hold(const std::filesystem::path& file, const FileStamp& stamp,
                                std::shared_ptr<const SpeakerRegistry> registry) {
    // Replacing a held path needs no room, so only a 17th distinct path evicts the entry with the
    // lowest use number.
    if (held_.size() >= capacity && !held_.contains(file))
        held_.erase(std::min_element(held_.begin(), held_.end(),
                                     [](const auto& a, const auto& b) { return a.second.used < b.second.used; }));
    held_.insert_or_assign(file, Held{stamp, std::move(registry), ++uses_});
}

}  // namespace velmarin
