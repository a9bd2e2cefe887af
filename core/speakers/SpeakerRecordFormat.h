#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/IsoDate.h"
#include "support/Uuid.h"

namespace velmarin {

// A diarization or registry file that is not the JSON its reader expects: a
// key missing, a value of the wrong type, a bad UUID or date.
class SpeakerRecordFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The small JSON readers and writers shared by the speaker records.
namespace SpeakerRecordFormat {

const nlohmann::json& required(const nlohmann::json& object, const char* key);
std::string string(const nlohmann::json& value, const char* key);
double number(const nlohmann::json& value, const char* key);
std::int64_t integer(const nlohmann::json& value, const char* key);
bool boolean(const nlohmann::json& value, const char* key);
Uuid uuid(const nlohmann::json& value, const char* key);
TimePoint date(const nlohmann::json& value, const char* key);
const nlohmann::json& array(const nlohmann::json& value, const char* key);
const nlohmann::json& object(const nlohmann::json& value, const char* where);

// Components as single-precision floats; each written in the shortest decimal
// form that reads back to the same float.
std::vector<float> embedding(const nlohmann::json& value, const char* key);
nlohmann::json embeddingJson(const std::vector<float>& components);
// One component as embeddingJson() writes it: the float's own shortest text,
// read as a double, so the writer keeps it short.
double widened(float component);

}  // namespace SpeakerRecordFormat

// Voice embeddings are stored at unit length: readers refuse components above
// 1.01, and cosine matching does not depend on the length.
namespace VoiceEmbedding {

// True when every component is finite and at most 1.01 in magnitude.
bool hasStorableComponents(const std::vector<float>& components);
// The vector scaled to unit length. A zero or non-finite vector comes back unchanged.
std::vector<float> unitLength(const std::vector<float>& components);
// Unchanged when readers accept it; otherwise scaled to unit length.
std::vector<float> storable(const std::vector<float>& components);

}  // namespace VoiceEmbedding

}  // namespace velmarin
