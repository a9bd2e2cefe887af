#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "support/Uuid.h"

namespace velmarin {

// One unit of work on one episode. Pipelines find, remove and de-duplicate jobs
// by id(), never by equality: equality covers every field, so a copy whose
// remote attempts were counted is a different value of the same job.
struct PipelineJob {
    PipelineJob(Uuid podcastID, std::string key, std::string title, std::string podcastTitle, bool force = false)
        : podcastID(podcastID), key(std::move(key)), title(std::move(title)), podcastTitle(std::move(podcastTitle)),
          force(force) {}

    Uuid podcastID;
    std::string key;                     // the episode key within the podcast
    std::string title;                   // the episode's title, for display and messages
    std::string podcastTitle;            // for display and messages
    bool force = false;                  // read by the workers only
    int remoteAttempts = 0;              // runs on other computers that ended lost
    std::set<std::string> avoidRemotes;  // ids of the computers those runs were lost on

    // The podcast UUID's upper-case text, "/" and the key, nothing escaped.
    std::string id() const { return id(podcastID, key); }
    static std::string id(const Uuid& podcastID, std::string_view key);

    friend bool operator==(const PipelineJob&, const PipelineJob&) = default;
};

}  // namespace velmarin

template <>
struct std::hash<velmarin::PipelineJob> {
    std::size_t operator()(const velmarin::PipelineJob& job) const noexcept;
};
