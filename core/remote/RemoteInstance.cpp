/*
 * Answers questions about another computer from what it last reported: its address for display,
 * its version, whether it is busy and whether a job may go there. A status answer takes precedence
 * over the announced TXT values, which serve until one has arrived. `refusal` builds on
 * `availability` and adds the check of the concrete manifest, so a sender needs only that one
 * call. These methods read the value's own fields and change nothing.
 */
#include "remote/RemoteInstance.h"

#include "library/AppPaths.h"
#include "remote/AppVersion.h"
#include "remote/RemoteJobManifest.h"
#include "remote/RemoteProtocol.h"
#include "remote/RemoteTrustError.h"
#include "support/Text.h"

namespace velmarin {
namespace {

std::optional<std::string> txtValue(const std::map<std::string, std::string>& txt, const char* key) {
    const auto found = txt.find(key);
    if (found == txt.end()) return std::nullopt;
    return found->second;
}

}  // namespace

std::optional<std::string> RemoteInstance::address() const {
    if (!host || !port) return manualAddress;
    std::string shown = *host;
    // A zone is kept in a URL's form ("%25eth0"); people read it as the system writes it.
    const auto zone = shown.starts_with('[') ? shown.find('%') : std::string::npos;
    // With host "[fe80::1%25eth0]" and port 8080, the two characters after the "%" are erased and
    // the result is "[fe80::1%eth0]:8080". In "[fe80::1%25]" the bracket follows the "25"
    // directly, so that is taken as the zone itself and stays.
    if (zone != std::string::npos && shown.compare(zone, 3, "%25") == 0 && zone + 3 < shown.size() &&
        shown[zone + 3] != ']')
        shown.erase(zone + 1, 2);
    return shown + ":" + std::to_string(*port);
}

std::optional<std::string> RemoteInstance::appVersion() const {
    if (status) return status->appVersion;
    return txtValue(txt, "v");
}

std::optional<std::int64_t> RemoteInstance::protocolVersion() const {
    if (status) return status->protocolVersion;
    const auto text = txtValue(txt, "p");
    if (!text) return std::nullopt;
    return txtInteger(*text);
}

bool RemoteInstance::isReachable() const { return status.has_value() && !lastError.has_value(); }

// An unknown protocol version is an empty optional, which never equals the number, so such a
// computer counts as incompatible.
bool RemoteInstance::isCompatible() const { return protocolVersion() == remoteProtocolVersion; }

bool RemoteInstance::isBusy() const {
    if (status) return status->isBusy;
    return txtValue(txt, "state") == "busy";
}

std::optional<HardwareInfo> RemoteInstance::hardware() const {
    if (!status) return std::nullopt;
    return status->hardware;
}

std::int64_t RemoteInstance::powerScore() const { return status ? status->hardware.powerScore() : 0; }

std::optional<std::string> RemoteInstance::versionNote() const {
    const auto version = appVersion();
    if (!version) return std::nullopt;
    // Tested before the app version, so a differing or unknown protocol gives "update" even when
    // the other computer's version is the newer one.
    if (protocolVersion() != remoteProtocolVersion) return "update";
    const auto order = AppVersion::compare(*version, Velmarin::version);
    if (order < 0) return "update";
    if (order > 0) return "newer";
    return std::nullopt;
}

std::optional<std::string> RemoteInstance::availability(RemoteJobKind kind) const {
    if (!isPaired()) return RemoteTrustError::text(RemoteTrustError::Case::unpaired);
    if (!sends.contains(kind)) return "Not used for " + text::lowercased(progressive(kind)) + ".";
    // An error wins even while an older status is still held. Past this line a status exists,
    // which the dereferences below rely on.
    if (!status || lastError) return lastError ? *lastError : std::string("Not reachable.");
    if (status->protocolVersion != remoteProtocolVersion) {
        return "Speaks protocol " + std::to_string(status->protocolVersion) + ", this Velmarin speaks " +
               std::to_string(remoteProtocolVersion) + ".";
    }
    if (status->isBusy) return "Busy.";
    for (const RemoteJobKind accepted : status->capabilities.accepts) {
        if (accepted == kind) return std::nullopt;
    }
    return "Does not accept " + text::lowercased(displayName(kind)) + " jobs.";
}

std::optional<std::string> RemoteInstance::refusal(const RemoteJobManifest& manifest) const {
    if (auto reason = availability(manifest.kind)) return reason;
    if (status) return status->capabilities.refusal(manifest);
    return std::nullopt;
}

}  // namespace velmarin
