/*
 * Builds the text that identifies a job, and a hash over the fields that job equality compares.
 */
#include "pipeline/PipelineJob.h"
#include "support/HashCombine.h"

namespace velmarin {

std::string PipelineJob::id(const Uuid& podcastID, std::string_view key) {
    std::string text = podcastID.text();
    text += '/';
    text += key;
    return text;
}

}  // namespace velmarin

// Equal jobs must hash alike, so this may mix in only fields that equality covers. avoidRemotes is
// an ordered set, so equal sets are mixed in the same order.
std::size_t std::hash<velmarin::PipelineJob>::operator()(const velmarin::PipelineJob& job) const noexcept {
    std::size_t seed = std::hash<velmarin::Uuid>{}(job.podcastID);
    const auto mix = [&seed](std::size_t value) { velmarin::hashCombine(seed, value); };
    mix(std::hash<std::string>{}(job.key));
    mix(std::hash<std::string>{}(job.title));
    mix(std::hash<std::string>{}(job.podcastTitle));
    mix(std::hash<bool>{}(job.force));
    mix(std::hash<int>{}(job.remoteAttempts));
    for (const auto& remote : job.avoidRemotes) mix(std::hash<std::string>{}(remote));
    return seed;
}
