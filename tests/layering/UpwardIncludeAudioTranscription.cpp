// Compiled only by the upward_include_audio_transcription_fails test. Audio decoding sits under
// transcription and the speech engine; transcription is above, so this must not compile.
#include "audio/AudioDecoder.h"

#include "transcription/Transcript.h"
