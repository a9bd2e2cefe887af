#pragma once

#include <string>

#include "speakers/Diarization.h"
#include "speakers/SpeakerRegistry.h"
#include "transcription/Transcript.h"

namespace velmarin {

// The speaker-turn transcript that analysis and summary prompts contain.
namespace SpeakerTranscript {

// One line per turn: the speaker's name for a language model
// (Diarization::modelName), ": " and the turn's text; lines joined by "\n"
// with none after the last, no header and no times. No turns give "".
// Pure; any thread.
std::string text(const Transcript& transcript, const Diarization& diarization, const SpeakerRegistry& registry);

}  // namespace SpeakerTranscript

}  // namespace velmarin
