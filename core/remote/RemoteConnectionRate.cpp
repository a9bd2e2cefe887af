/*
 * Refills buckets only on paper: a bucket stores its tokens and the moment they were counted, and
 * level works out the rest when asked. A successful take and every note write that result back
 * with a new moment, while recent only reads. A key's bucket starts full at its first use, and
 * full ones are swept when many are kept.
 */
#include "remote/RemoteConnectionRate.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace velmarin {
namespace {

// Beyond this many keys, those with a full bucket are dropped: they are the
// same as unknown.
constexpr std::size_t keptKeys = 4096;

}  // namespace

RemoteConnectionRate::RemoteConnectionRate(double burst, double perSecond) : burst_(burst), perSecond_(perSecond) {}

double RemoteConnectionRate::level(const Bucket& bucket, std::chrono::nanoseconds now) const {
    // A `now` earlier than the bucket's moment counts as no time passed, so it drains nothing.
    const double elapsed =
        std::chrono::duration<double>(std::max(now - bucket.at, std::chrono::nanoseconds(0))).count();
    return std::min(burst_, bucket.tokens + elapsed * perSecond_);
}

std::map<std::string, RemoteConnectionRate::Bucket>::iterator RemoteConnectionRate::bucketOf(
    const std::string& key, std::chrono::nanoseconds now) {
    auto found = buckets_.find(key);
    if (found == buckets_.end()) {
        // Swept before the new key goes in, as its full bucket would be dropped too.
        if (buckets_.size() >= keptKeys) forgetFull(now);
        found = buckets_.emplace(key, Bucket{burst_, now}).first;
    }
    return found;
}

bool RemoteConnectionRate::take(const std::string& key, std::chrono::nanoseconds now) {
    const auto found = bucketOf(key, now);
    const double tokens = level(found->second, now);
    if (tokens < 1) return false;
    found->second = Bucket{tokens - 1, now};
    return true;
}

void RemoteConnectionRate::note(const std::string& key, std::chrono::nanoseconds now) {
    const auto found = bucketOf(key, now);
    found->second = Bucket{std::max(0.0, level(found->second, now) - 1), now};
}

std::size_t RemoteConnectionRate::recent(const std::string& key, std::chrono::nanoseconds now) const {
    const auto found = buckets_.find(key);
    if (found == buckets_.end()) return 0;
    // With burst 10 and level 7.5 this gives 3. The 1e-9 keeps a tiny rounding error from turning
    // an exact 2 into 3.
    return static_cast<std::size_t>(std::ceil(burst_ - level(found->second, now) - 1e-9));
}

void RemoteConnectionRate::forgetFull(std::chrono::nanoseconds now) {
    for (auto it = buckets_.begin(); it != buckets_.end();) {
        it = level(it->second, now) >= burst_ ? buckets_.erase(it) : std::next(it);
    }
}

}  // namespace velmarin
