/*
 * Turns a worker's greeting into a JSON object and back; both directions use the same four keys,
 * so a key changed in one has to change in the other.
 */
#include "remote/RemoteHello.h"

#include <nlohmann/json.hpp>

#include "remote/RemoteJSON.h"
#include "support/JsonFields.h"

namespace velmarin {

nlohmann::json RemoteHello::toJson() const {
    return {{"instanceID", instanceID.text()},
            {"name", name},
            {"appVersion", appVersion},
            {"protocolVersion", protocolVersion}};
}

RemoteHello RemoteHello::fromJson(const nlohmann::json& object) {
    // Checked first, so that the field reads below can count on an object.
    jsonfields::requireObject(object, "greeting");
    RemoteHello hello;
    hello.instanceID = RemoteJSON::requiredUuid(object, "instanceID");
    hello.name = jsonfields::requiredString(object, "name");
    hello.appVersion = jsonfields::requiredString(object, "appVersion");
    hello.protocolVersion = jsonfields::requiredInteger(object, "protocolVersion");
    return hello;
}

}  // namespace velmarin
