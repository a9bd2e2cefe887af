#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "pipeline/RemoteJobKind.h"
#include "support/IsoDate.h"
#include "support/Uuid.h"

namespace velmarin {

struct RemoteJobManifest;

enum class RemoteJobState { accepted, running, succeeded, failed, cancelled };

std::string_view rawValue(RemoteJobState state) noexcept;
// Exactly one of the wire texts; anything else gives none.
std::optional<RemoteJobState> remoteJobState(std::string_view raw) noexcept;
// Succeeded, failed and cancelled.
bool isFinished(RemoteJobState state) noexcept;

// What a worker says about one job it accepted. Observers compare whole
// records to tell whether anything changed.
struct RemoteJobStatus {
    Uuid id;  // the manifest's
    RemoteJobKind kind = RemoteJobKind::transcribe;
    std::string title;
    std::string podcastTitle;
    std::optional<std::string> controllerName;
    RemoteJobState state = RemoteJobState::accepted;
    std::optional<double> progress;  // 0 to 1
    std::optional<std::string> detail;
    std::optional<std::string> error;  // the failure's text
    std::vector<std::string> outputs;  // file names offered after success
    TimePoint acceptedAt{};
    std::optional<TimePoint> startedAt;
    std::optional<TimePoint> finishedAt;

    RemoteJobStatus() = default;
    // A job just accepted: the manifest's identity, nothing done yet.
    RemoteJobStatus(const RemoteJobManifest& manifest, TimePoint acceptedAt);

    bool operator==(const RemoteJobStatus&) const = default;

    // "Working for " and the sender's name, or "another Velmarin".
    std::string workingFor() const;
    // The kind's progressive phrase, a space and the title.
    std::string activity() const;
    // "13%" for 0.125; none without a usable progress.
    std::optional<std::string> percentText() const;

    nlohmann::json toJson() const;
    // Throws RecordDecodingError, or InvalidNumericValue for a progress outside 0...1.
    static RemoteJobStatus fromJson(const nlohmann::json& object);
};

}  // namespace velmarin
