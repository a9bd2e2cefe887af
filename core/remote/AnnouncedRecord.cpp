/*
 * Builds the TXT values a serving computer announces from its settings and its busy state.
 */
#include "remote/AnnouncedRecord.h"

#include <algorithm>

namespace velmarin {

ServiceAdvertiser::Txt announcedRecord(const std::vector<RemoteJobKind>& accepts, const Uuid& instanceID,
                                       std::int64_t protocolVersion, bool busy, const std::string& appVersion) {
    std::string caps;
    // Fixed kind order, whatever order the settings list them in.
    for (const RemoteJobKind kind : allRemoteJobKinds) {
        // Walking the fixed list also drops duplicates: a kind listed twice in accepts still adds
        // one code. With nothing accepted, caps stays empty.
        if (std::find(accepts.begin(), accepts.end(), kind) == accepts.end()) continue;
        if (!caps.empty()) caps += ",";
        caps += code(kind);
    }
    return {{"caps", caps},
            {"id", instanceID.text()},
            {"p", std::to_string(protocolVersion)},
            {"state", busy ? "busy" : "idle"},
            {"v", appVersion}};
}

}  // namespace velmarin
