#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "analysis/LLMProviderKind.h"
#include "pipeline/RemoteJobKind.h"
#include "remote/HardwareInfo.h"
#include "remote/RemoteHello.h"
#include "remote/RemoteJobStatus.h"
#include "support/Uuid.h"

namespace velmarin {

struct RemoteJobManifest;

// What a worker can take. The worker applies refusal() before accepting a
// job; a sender applies it to the capabilities a worker reports.
struct RemoteCapabilities {
    std::vector<RemoteJobKind> accepts;
    std::vector<std::string> whisperModels;  // installed model file names
    bool speakerModels = false;              // the models speaker finding needs are installed
    std::vector<LLMProviderKind> providers;

    bool operator==(const RemoteCapabilities&) const = default;

    // Why this worker cannot run the job, in words for the user, or none.
    std::optional<std::string> refusal(const RemoteJobManifest& manifest) const;

    nlohmann::json toJson() const;
    static RemoteCapabilities fromJson(const nlohmann::json& object);
};

// A worker's description of itself.
struct RemoteStatus {
    Uuid instanceID;
    std::string name;
    std::string appVersion;
    std::int64_t protocolVersion = 0;
    RemoteCapabilities capabilities;
    HardwareInfo hardware;
    bool isBusy = false;  // holds a job that has not finished
    std::optional<RemoteJobStatus> job;

    RemoteStatus() = default;
    RemoteStatus(const RemoteHello& hello, RemoteCapabilities capabilities, HardwareInfo hardware,
                 std::optional<RemoteJobStatus> job);

    bool operator==(const RemoteStatus&) const = default;

    nlohmann::json toJson() const;
    // Throws RecordDecodingError, or InvalidNumericValue for implausible
    // hardware or a job progress out of range.
    static RemoteStatus fromJson(const nlohmann::json& object);
};

// The job that keeps a worker busy.
struct RemoteBusy {
    Uuid busyWith;

    bool operator==(const RemoteBusy&) const = default;
    nlohmann::json toJson() const;
    static RemoteBusy fromJson(const nlohmann::json& object);
};

// Why a worker will not take or do what was asked, in words for the user.
struct RemoteRefusal {
    std::string reason;

    bool operator==(const RemoteRefusal&) const = default;
    nlohmann::json toJson() const;
    static RemoteRefusal fromJson(const nlohmann::json& object);
};

// A job the worker has accepted.
struct RemoteAccepted {
    Uuid id;

    bool operator==(const RemoteAccepted&) const = default;
    nlohmann::json toJson() const;
    static RemoteAccepted fromJson(const nlohmann::json& object);
};

}  // namespace velmarin
