#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <typeinfo>

#include <nlohmann/json.hpp>

#include "FuzzInput.h"
#include "support/JsonFile.h"
#include "transcription/Transcript.h"
#include "transcription/TranscriptTextReader.h"

namespace {

// What a reader made of the bytes: the transcript without its words, or the
// kind of error it refused them with.
struct Outcome {
    std::optional<velmarin::Transcript> transcript;
    std::string refusal;
};

template <class Read>
Outcome outcome(Read&& read) {
    Outcome result;
    try {
        result.transcript = read();
        result.transcript->words.clear();
    } catch (const std::exception& error) {
        result.refusal = typeid(error).name();
    }
    return result;
}

}  // namespace

// The search reader must accept exactly what the full reader accepts, refuse
// with the same kind of error, and read the same transcript.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = velmarin::fuzz::text(data, size);
    const Outcome full = outcome([&] {
        auto transcript = velmarin::Transcript::fromJson(velmarin::parseJson(bytes));
        transcript.validateNumbers();
        return transcript;
    });
    const Outcome fast = outcome([&] { return velmarin::TranscriptTextReader::parse(bytes); });
    // The full reader's syntax errors are nlohmann's; the search reader's are ours.
    const bool fullNotJson = full.refusal == typeid(nlohmann::json::parse_error).name();
    const bool fastNotJson = fast.refusal == typeid(velmarin::JsonReadError).name();
    if (full.transcript != fast.transcript) std::abort();
    if (fullNotJson != fastNotJson) std::abort();
    if (!fullNotJson && full.refusal != fast.refusal) std::abort();
    return 0;
}
