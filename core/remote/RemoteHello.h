#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "remote/RemoteProtocol.h"
#include "support/Uuid.h"

namespace velmarin {

// How a worker introduces itself to the computers that send it jobs.
struct RemoteHello {
    Uuid instanceID;   // this installation's
    std::string name;  // announced to and shown on other computers
    std::string appVersion;
    std::int64_t protocolVersion = remoteProtocolVersion;  // of the remote job interface

    bool operator==(const RemoteHello&) const = default;

    nlohmann::json toJson() const;
    // Throws RecordDecodingError.
    static RemoteHello fromJson(const nlohmann::json& object);
};

}  // namespace velmarin
