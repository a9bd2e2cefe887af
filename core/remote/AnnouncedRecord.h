#pragma once

#include <string>
#include <vector>

#include "pipeline/RemoteJobKind.h"
#include "remote/ServiceAdvertiser.h"
#include "support/Uuid.h"

namespace velmarin {

// The TXT values a serving computer announces: which kinds it accepts ("caps",
// one-letter codes in kind order), its instance id, the wire protocol version,
// whether it holds a job ("state") and the application version ("v").
ServiceAdvertiser::Txt announcedRecord(const std::vector<RemoteJobKind>& accepts, const Uuid& instanceID,
                                       std::int64_t protocolVersion, bool busy, const std::string& appVersion);

}  // namespace velmarin
