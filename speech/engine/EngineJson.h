#pragma once

#include "support/JsonFields.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <string>
#include <string_view>

namespace velmarin::enginejson {

// The engine's records fail as the JSON library does (a json::exception),
// except that an integer field refuses a fraction instead of cutting it off.
[[noreturn]] inline void refuse(std::string_view key, JsonFieldProblem problem) {
    const std::string name(key);
    if (problem == JsonFieldProblem::tooLarge)
        throw nlohmann::json::out_of_range::create(406, "\"" + name + "\" is out of range", nullptr);
    throw nlohmann::json::type_error::create(302, "\"" + name + "\" must be a whole number", nullptr);
}

// The member `key` as an int; a missing key throws json::out_of_range.
inline int integer(const nlohmann::json& object, const char* key) {
    static constexpr JsonFieldReader reader(refuse);
    const auto value = reader.integer(object.at(key), key);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        refuse(key, JsonFieldProblem::tooLarge);
    return static_cast<int>(value);
}

}  // namespace velmarin::enginejson
