/*
 * Each run is modelled as a variant, so one stage holds at a time and carries only the data that
 * belongs to it. Equality is defaulted at every level: two stages are equal when they hold the
 * same alternative with equal contents, so a change in progress alone makes them differ.
 */
#pragma once

// Where a publish or a share run stands: what the runs report and what the
// sheets' rules read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "packages/ExportProgress.h"
#include "sharing/ExchangeClient.h"
#include "sharing/SubmissionStanding.h"

namespace velmarin::app {

struct PublishStage {
    struct Preparing {
        std::optional<ExportProgress> progress;
        bool operator==(const Preparing&) const = default;
    };
    struct Sending {
        SubmissionProgress progress;
        bool operator==(const Sending&) const = default;
    };
    struct Sent {
        SubmissionStanding standing;
        // Feeds the episode phrase of the sent rows; the standing supplies the status, size and
        // reason.
        std::int64_t episodes = 0;
        bool operator==(const Sent&) const = default;
    };
    struct Failed {
        std::string message;
        bool operator==(const Failed&) const = default;
    };
    struct Asking {
        bool operator==(const Asking&) const = default;
    };
    struct UpToDate {
        bool operator==(const UpToDate&) const = default;
    };
    // Preparing comes first, so a default-constructed stage is Preparing without progress. Moving
    // another alternative to the front would change that starting point.
    std::variant<Preparing, Sending, Sent, Failed, Asking, UpToDate> stage;
    bool operator==(const PublishStage&) const = default;
};

struct ShareStage {
    struct Preparing {
        std::optional<ExportProgress> progress;
        bool operator==(const Preparing&) const = default;
    };
    struct Sending {
        SubmissionProgress progress;
        bool operator==(const Sending&) const = default;
    };
    struct Sent {
        SubmissionStanding standing;
        bool operator==(const Sent&) const = default;
    };
    struct Failed {
        std::string message;
        bool canResume = false;
        std::optional<std::filesystem::path> kept;
        bool reachedSite = false;  // the site announced the submission: a retry sends only what it lacks
        bool operator==(const Failed&) const = default;
    };
    // As with publishing, the first alternative is the default.
    std::variant<Preparing, Sending, Sent, Failed> stage;
    bool operator==(const ShareStage&) const = default;
};

}  // namespace velmarin::app
