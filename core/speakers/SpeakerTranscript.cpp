/*
 * Renders the turns from Utterances::build as "name: text" lines, asking the diarization for a
 * name once per distinct local ID and reusing it for that speaker's later turns.
 */
#include "speakers/SpeakerTranscript.h"

#include <unordered_map>

#include "speakers/Utterances.h"

namespace velmarin::SpeakerTranscript {

std::string text(const Transcript& transcript, const Diarization& diarization, const SpeakerRegistry& registry) {
    // A long episode has thousands of turns but only a few speakers.
    std::unordered_map<std::string, std::string> names;
    std::string result;
    bool first = true;
    for (const auto& turn : Utterances::build(transcript, diarization)) {
        // The empty ID of words before the first recognised speaker is looked up and cached like
        // the rest.
        auto name = names.find(turn.localSpeakerID);
        if (name == names.end())
            name = names.emplace(turn.localSpeakerID, diarization.modelName(turn.localSpeakerID, registry)).first;
        if (!first) result += '\n';
        first = false;
        result += name->second;
        result += ": ";
        result += turn.text;
    }
    return result;
}

}  // namespace velmarin::SpeakerTranscript
