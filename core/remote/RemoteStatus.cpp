/*
 * Decides whether a worker can run a job, and carries its status and short answers to JSON and
 * back. Enumerations travel as their raw texts, and a text the reader does not know fails the
 * whole object. A status nests the capabilities, the hardware and perhaps a job, each read by its
 * own type, so an error in one of them ends the reading of the status.
 */
#include "remote/RemoteStatus.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "remote/RemoteJSON.h"
#include "remote/RemoteJobManifest.h"
#include "support/JsonFields.h"

namespace velmarin {

namespace {

namespace fields = jsonfields;

template <typename Value>
bool contains(const std::vector<Value>& values, const Value& value) {
    // Equality is exact: a model file name that differs only in case counts as not installed.
    return std::find(values.begin(), values.end(), value) != values.end();
}

std::string asciiLowercased(std::string_view text) {
    // Works on a copy and changes A to Z only, whatever the locale, so bytes of multi-byte UTF-8
    // characters pass through untouched. 'T' (84) becomes 84 - 65 + 97 = 116, 't'.
    std::string lower(text);
    for (auto& character : lower) {
        if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
    }
    return lower;
}

}  // namespace

// The first failing check supplies the text, and the kind is checked before its settings. An empty
// accepts list therefore refuses every job.
std::optional<std::string> RemoteCapabilities::refusal(const RemoteJobManifest& manifest) const {
    if (!contains(accepts, manifest.kind)) {
        return "This Velmarin does not accept " + asciiLowercased(displayName(manifest.kind)) + " jobs.";
    }
    switch (manifest.kind) {
    case RemoteJobKind::transcribe: {
        // The settings are optional in the manifest, so this must come before the dereference
        // below.
        if (!manifest.transcribe) return "No transcription settings.";
        const auto& model = manifest.transcribe->modelFileName;
        if (!contains(whisperModels, model)) return "The whisper model " + model + " is not installed here.";
        // Missing speaker models matter to a transcription only when it asks for speakers
        // afterwards: with diarizeAfter false the job is still taken.
        if (manifest.transcribe->diarizeAfter && !speakerModels) return "The speaker models are not installed here.";
        return std::nullopt;
    }
    case RemoteJobKind::diarize:
        if (!speakerModels) return "The speaker models are not installed here.";
        return std::nullopt;
    case RemoteJobKind::analyze: {
        if (!manifest.analyze) return "No analysis settings.";
        const auto provider = manifest.analyze->config.provider;
        if (!contains(providers, provider)) return "No " + std::string(displayName(provider)) + " access here.";
        return std::nullopt;
    }
    }
    return std::nullopt;
}

nlohmann::json RemoteCapabilities::toJson() const {
    nlohmann::json kinds = nlohmann::json::array();
    for (const auto kind : accepts) kinds.push_back(std::string(rawValue(kind)));
    nlohmann::json providerTexts = nlohmann::json::array();
    for (const auto provider : providers) providerTexts.push_back(std::string(rawValue(provider)));
    return {{"accepts", kinds},
            {"whisperModels", whisperModels},
            {"speakerModels", speakerModels},
            {"providers", providerTexts}};
}

// Nothing is skipped or returned in part: two known kinds and one unknown text throw, rather than
// giving a list of two. Order and duplicates are kept as sent.
RemoteCapabilities RemoteCapabilities::fromJson(const nlohmann::json& object) {
    fields::requireObject(object, "capabilities");
    RemoteCapabilities capabilities;
    for (const auto& text : RemoteJSON::requiredStrings(object, "accepts")) {
        const auto kind = remoteJobKind(text);
        if (!kind) throw RecordDecodingError("accepts", "not a job kind");
        capabilities.accepts.push_back(*kind);
    }
    capabilities.whisperModels = RemoteJSON::requiredStrings(object, "whisperModels");
    capabilities.speakerModels = fields::requiredBool(object, "speakerModels");
    for (const auto& text : RemoteJSON::requiredStrings(object, "providers")) {
        const auto provider = llmProviderKind(text);
        if (!provider) throw RecordDecodingError("providers", "not a provider");
        capabilities.providers.push_back(*provider);
    }
    return capabilities;
}

// Members are initialised in the order of their declaration, so isBusy reads job_ before job takes
// its contents; declaring job first would make isBusy look at a moved-from value. No job gives
// false, a running one true, and a finished one false while still being reported.
RemoteStatus::RemoteStatus(const RemoteHello& hello, RemoteCapabilities capabilities_, HardwareInfo hardware_,
                           std::optional<RemoteJobStatus> job_)
    : instanceID(hello.instanceID), name(hello.name), appVersion(hello.appVersion),
      protocolVersion(hello.protocolVersion), capabilities(std::move(capabilities_)), hardware(std::move(hardware_)),
      isBusy(job_ && !isFinished(job_->state)), job(std::move(job_)) {}

nlohmann::json RemoteStatus::toJson() const {
    nlohmann::json json = {{"instanceID", instanceID.text()},
                           {"name", name},
                           {"appVersion", appVersion},
                           {"protocolVersion", protocolVersion},
                           {"capabilities", capabilities.toJson()},
                           {"hardware", hardware.toJson()},
                           {"isBusy", isBusy}};
    // Without a job the key is left out, not written as null.
    if (job) json["job"] = job->toJson();
    return json;
}

RemoteStatus RemoteStatus::fromJson(const nlohmann::json& object) {
    fields::requireObject(object, "status");
    RemoteStatus status;
    status.instanceID = RemoteJSON::requiredUuid(object, "instanceID");
    status.name = fields::requiredString(object, "name");
    status.appVersion = fields::requiredString(object, "appVersion");
    status.protocolVersion = fields::requiredInteger(object, "protocolVersion");
    status.capabilities = RemoteCapabilities::fromJson(fields::required(object, "capabilities"));
    status.hardware = HardwareInfo::fromJson(fields::required(object, "hardware"));
    // Taken from its own field, not worked out from the job as the constructor does.
    status.isBusy = fields::requiredBool(object, "isBusy");
    // An absent job leaves the optional empty; one that is present but malformed still fails the
    // status.
    if (const auto* job = fields::member(object, "job")) status.job = RemoteJobStatus::fromJson(*job);
    return status;
}

nlohmann::json RemoteBusy::toJson() const { return {{"busyWith", busyWith.text()}}; }

// The three short answers use different keys (busyWith, reason, id), so reading one as another
// fails on the missing field instead of giving an empty value.
RemoteBusy RemoteBusy::fromJson(const nlohmann::json& object) {
    fields::requireObject(object, "busy");
    return {RemoteJSON::requiredUuid(object, "busyWith")};
}

nlohmann::json RemoteRefusal::toJson() const { return {{"reason", reason}}; }

RemoteRefusal RemoteRefusal::fromJson(const nlohmann::json& object) {
    fields::requireObject(object, "refusal");
    return {fields::requiredString(object, "reason")};
}

nlohmann::json RemoteAccepted::toJson() const { return {{"id", id.text()}}; }

RemoteAccepted RemoteAccepted::fromJson(const nlohmann::json& object) {
    fields::requireObject(object, "accepted");
    return {RemoteJSON::requiredUuid(object, "id")};
}

}  // namespace velmarin
