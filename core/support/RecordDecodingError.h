#pragma once

#include <stdexcept>
#include <string>

namespace velmarin {

// A stored analysis record or analyzer settings file that does not have the
// expected shape: a required key missing, a value of the wrong type, an unknown
// enumeration text or a malformed UUID or date.
class RecordDecodingError : public std::runtime_error {
public:
    RecordDecodingError(std::string key, const std::string& problem)
        : std::runtime_error("\"" + key + "\": " + problem), key_(std::move(key)) {}

    const std::string& key() const noexcept { return key_; }

private:
    std::string key_;
};

}  // namespace velmarin
