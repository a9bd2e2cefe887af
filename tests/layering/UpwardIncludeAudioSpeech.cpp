// Compiled only by the upward_include_audio_speech_fails test. Audio decoding sits under
// transcription and the speech engine; the engine is above, so this must not compile.
#include "audio/AudioDecoder.h"

#include "speech/engine/OfflineDiarizerManager.h"
