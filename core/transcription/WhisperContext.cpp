/*
 * Turns audio samples into timed text segments and words with a loaded whisper model. The
 * constructor loads the model or throws, so a context that exists can run. A run first refuses
 * cancelled or oversized input, then resolves the language and prompt, fills the library's
 * parameters and blocks in whisper_full. The recognised segments stay inside the library context
 * until they are read back from pointer_, so one run has to finish reading before another starts
 * on the same context. Segments that are empty or mere tags are dropped together with their words.
 */
#include "transcription/WhisperContext.h"

#include <algorithm>
#include <cctype>

#include "support/CancellationError.h"
#include "support/Text.h"
#include "transcription/WhisperCallbacks.h"
#include "transcription/WhisperRuntime.h"
#include "transcription/WordAssembler.h"
#include "whisper.h"

namespace velmarin {

namespace {

// Only modelLoadFailed uses `name` and only whisperFailed uses `code`; the other kinds have fixed
// sentences.
std::string transcribeErrorText(TranscribeError::Kind kind, const std::string& name, std::int32_t code) {
    switch (kind) {
    case TranscribeError::Kind::modelLoadFailed: return "Couldn't load the whisper model " + name + ".";
    case TranscribeError::Kind::whisperFailed: return "whisper.cpp failed (code " + std::to_string(code) + ").";
    case TranscribeError::Kind::noModel:
        return "No whisper model is installed. Download one in Settings › Transcription.";
    case TranscribeError::Kind::unknownPodcast: return "That podcast is no longer in the library.";
    case TranscribeError::Kind::unknownEpisode: return "That episode is no longer in the store.";
    case TranscribeError::Kind::noAudio:
        return "There is no audio to transcribe: nothing downloaded and no file in the feed.";
    }
    return {};
}

// Narrows the view from both ends and copies once at the end. Line breaks are not trimmed, and a
// text of nothing but spaces and tabs gives an empty string.
std::string trimmedSpacesAndTabs(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return std::string(text);
}

}  // namespace

// The base class is initialised first, so the message is built while `name` still holds its text;
// only afterwards is `name` moved into the member.
TranscribeError::TranscribeError(Kind kind, std::string name, std::int32_t code)
    : std::runtime_error(transcribeErrorText(kind, name, code)), kind_(kind), name_(std::move(name)), code_(code) {}

TranscribeError TranscribeError::modelLoadFailed(std::string modelFileName) {
    return TranscribeError(Kind::modelLoadFailed, std::move(modelFileName), 0);
}

TranscribeError TranscribeError::whisperFailed(std::int32_t code) {
    return TranscribeError(Kind::whisperFailed, {}, code);
}

WhisperContext::WhisperContext(std::filesystem::path modelPath) : modelPath_(std::move(modelPath)) {
    WhisperLogging::installOnce();
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = true;
    params.flash_attn = true;
    // Reads the path from the member, because the parameter has been moved from by now. When the
    // load gives null, the throw below leaves the constructor, so the destructor never runs for
    // that object.
    pointer_ = whisper_init_from_file_with_params(modelPath_.c_str(), params);
    if (!pointer_) throw TranscribeError::modelLoadFailed(modelPath_.filename().string());
}

WhisperContext::~WhisperContext() { whisper_free(pointer_); }

bool WhisperContext::isMultilingual() const { return whisper_is_multilingual(pointer_) != 0; }

// " EN\t" becomes "en", and " Auto " becomes "auto" or "en" depending on the model. The lambda
// takes an unsigned char because std::tolower is undefined for negative values, which bytes of
// non-ASCII text can be.
std::string WhisperContext::resolveLanguage(const std::optional<std::string>& language, bool multilingual) {
    std::string resolved = trimmedSpacesAndTabs(language.value_or(""));
    std::transform(resolved.begin(), resolved.end(), resolved.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (resolved.empty() || resolved == "auto") return multilingual ? "auto" : "en";
    return resolved;
}

bool WhisperContext::keepsSegment(std::string_view text) {
    if (text.empty()) return false;
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
        // "[MUSIC]" has no space between its brackets and is dropped, while "[door slams]" has one
        // and is kept.
        return text.substr(1, text.size() - 2).find(' ') != std::string_view::npos;
    }
    return true;
}

// 0 and negative counts become 1, and 1000 becomes 256.
int WhisperContext::clampedThreads(int threads) { return std::clamp(threads, 1, 256); }

TranscriptionResult WhisperContext::run(std::span<const float> samples, const TranscriptionOptions& options,
                                        const TranscriptionProgress& progress,
                                        const std::function<bool()>& isCancelled) {
    if (isCancelled()) throw CancellationError();
    // Has to come before the call of whisper_full, where the sample count is narrowed to int.
    if (samples.size() > static_cast<std::size_t>(AudioDecoder::maximumSamples)) throw AudioDecodeError::tooLong();

    // The parameters below carry the address of this local, and it holds references to `progress`
    // and `isCancelled`; all of them must stay alive until whisper_full returns.
    WhisperCallbacks callbacks{progress, isCancelled, whisper_token_beg(pointer_)};
    // Owned copies of the texts the parameters point at, alive until the run ends.
    const std::string language = resolveLanguage(options.language, isMultilingual());
    std::optional<std::string> prompt;
    if (options.initialPrompt) {
        std::string trimmed = text::trimmed(*options.initialPrompt);
        // A prompt of white space alone leaves `prompt` unset, so the library gets a null pointer
        // instead of an empty text.
        if (!trimmed.empty()) prompt = std::move(trimmed);
    }

    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.n_threads = clampedThreads(options.threads);
    params.translate = false;
    params.no_timestamps = false;
    params.print_special = false;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    // Makes the library compute t0 and t1 for each token, which the words are timed from further
    // down.
    params.token_timestamps = true;
    params.thold_pt = 0.01f;
    params.thold_ptsum = 0.01f;
    params.max_len = 0;
    params.split_on_word = true;
    params.initial_prompt = prompt ? prompt->c_str() : nullptr;
    params.language = language.c_str();
    // Setting this to true would make the library stop after detecting the language, without
    // transcribing. The language "auto" still has it detected as part of a normal run.
    params.detect_language = false;
    params.suppress_blank = true;
    params.suppress_nst = true;
    params.progress_callback = WhisperCallbacks::onProgress;
    params.progress_callback_user_data = &callbacks;
    params.logits_filter_callback = WhisperCallbacks::onLogits;
    params.logits_filter_callback_user_data = &callbacks;
    params.encoder_begin_callback = WhisperCallbacks::onEncoderBegin;
    params.encoder_begin_callback_user_data = &callbacks;
    params.abort_callback = WhisperCallbacks::onAbort;
    params.abort_callback_user_data = &callbacks;

    const int code = whisper_full(pointer_, params, samples.data(), static_cast<int>(samples.size()));
    // Asked before the code is looked at, so a cancelled run that came back with an error code is
    // reported as cancelled, not as a whisper failure.
    if (isCancelled()) throw CancellationError();
    if (code != 0) throw TranscribeError::whisperFailed(code);

    TranscriptionResult result;
    const whisper_token endOfText = whisper_token_eot(pointer_);
    const int segmentCount = whisper_full_n_segments(pointer_);
    for (int segment = 0; segment < segmentCount; ++segment) {
        const char* raw = whisper_full_get_segment_text(pointer_, segment);
        std::string segmentText = text::trimmed(raw ? raw : "");
        if (!keepsSegment(segmentText)) continue;
        // The library counts in units of 10 ms, so a t0 of 250 becomes 2.5 seconds. The end is
        // raised to the start if it lies before it, so a segment never has a negative length.
        const double start = static_cast<double>(whisper_full_get_segment_t0(pointer_, segment)) / 100.0;
        const double end = std::max(start, static_cast<double>(whisper_full_get_segment_t1(pointer_, segment)) / 100.0);
        result.segments.push_back(TranscriptSegment{start, end, std::move(segmentText)});

        std::vector<WhisperToken> tokens;
        const int tokenCount = whisper_full_n_tokens(pointer_, segment);
        for (int index = 0; index < tokenCount; ++index) {
            const whisper_token_data data = whisper_full_get_token_data(pointer_, segment, index);
            // Ids from the end-of-text token upwards are special tokens, such as timestamps, and
            // carry no spoken text.
            if (data.id >= endOfText) continue;
            const char* tokenText = whisper_full_get_token_text(pointer_, segment, index);
            if (!tokenText) continue;
            tokens.emplace_back(std::string_view(tokenText), data.t0, data.t1, data.p, data.t_dtw);
        }
        // The tokens keep the library's 10 ms units, while `start` and `end` are in seconds.
        auto words = WordAssembler::words(tokens, start, end);
        result.words.insert(result.words.end(), std::make_move_iterator(words.begin()),
                            std::make_move_iterator(words.end()));
    }

    const int languageId = whisper_full_lang_id(pointer_);
    // A negative id means no language is known; result.language then keeps its initial value.
    if (languageId >= 0) {
        if (const char* name = whisper_lang_str(languageId)) result.language = name;
    }
    return result;
}

}  // namespace velmarin
