#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

namespace velmarin {

// How fast each peer may open connections: a bucket of `burst` connections
// per key that fills again at `perSecond`. Keys whose bucket is full again
// are forgotten once there are many, so memory stays bounded by the peers of
// the last few seconds. Not thread-safe; the caller holds its lock.
class RemoteConnectionRate {
public:
    RemoteConnectionRate(double burst, double perSecond);

    // Takes one connection from `key`'s bucket at `now`; false, taking
    // nothing, when the bucket is empty.
    bool take(const std::string& key, std::chrono::nanoseconds now);
    // Takes one connection from `key`'s bucket at `now` where there is one
    // left, refusing nothing: the bucket then counts what `key` opened lately.
    void note(const std::string& key, std::chrono::nanoseconds now);
    // The connections `key` opened lately, each counted for 1 / `perSecond`
    // seconds, at most `burst`: 0 for a key not seen lately.
    std::size_t recent(const std::string& key, std::chrono::nanoseconds now) const;

    std::size_t tracked() const { return buckets_.size(); }

private:
    struct Bucket {
        double tokens = 0;
        std::chrono::nanoseconds at{};
    };
    double level(const Bucket& bucket, std::chrono::nanoseconds now) const;
    std::map<std::string, Bucket>::iterator bucketOf(const std::string& key, std::chrono::nanoseconds now);
    void forgetFull(std::chrono::nanoseconds now);

    double burst_;
    double perSecond_;
    std::map<std::string, Bucket> buckets_;
};

}  // namespace velmarin
