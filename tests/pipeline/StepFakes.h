#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/StepProgress.h"
#include "speakers/Diarizing.h"
#include "transcription/Transcribing.h"

namespace velmarin::testing {

// Every report a step made, in order.
struct ReportLog {
    struct Entry {
        std::optional<double> fraction;
        std::optional<std::string> detail;
    };
    std::mutex mutex;
    std::vector<Entry> entries;

    StepReport callback() {
        // The callback holds a pointer to this log, so the log must outlive the step that reports
        // to it.
        return [this](std::optional<double> fraction, std::optional<std::string> detail) {
            std::lock_guard lock(mutex);
            entries.push_back({fraction, std::move(detail)});
        };
    }
    // Reads the entries without taking the mutex, so call it after the step has returned. Entries
    // without a detail are passed over.
    bool anyDetailStartingWith(const std::string& prefix) const {
        for (const auto& e : entries)
            if (e.detail && e.detail->starts_with(prefix)) return true;
        return false;
    }
};

// A decoder that reports the given values and returns `seconds` of silence at 16 kHz.
inline AudioDecoding fakeDecoder(double seconds, std::vector<double> progress = {},
                                 std::function<void()> whileDecoding = {}) {
    // Captures by value, because the decoder is called after fakeDecoder and its arguments are
    // gone. The path is ignored, so no file need exist.
    return [=](const std::filesystem::path&, const AudioDecodeProgress& report, std::stop_token) {
        for (double p : progress) report(p);
        if (whileDecoding) whileDecoding();
        DecodedAudio audio;
        // Fractions of a sample are cut off; 4 seconds give 64000 samples.
        audio.samples.assign(static_cast<std::size_t>(seconds * 16000), 0.0f);
        return audio;
    };
}

class ScriptedTranscriber : public Transcribing {
public:
    TranscriptionResult result;
    std::vector<double> progress;
    std::function<void()> whileRunning;
    std::filesystem::path seenModel;
    std::size_t seenSamples = 0;

    TranscriptionResult transcribe(const DecodedAudio& audio, const std::filesystem::path& modelPath,
                                   const TranscriptionOptions&, const TranscriptionProgress& report,
                                   std::stop_token) override {
        // Noted before the hook runs, so a test can still read these values when the hook throws.
        seenModel = modelPath;
        seenSamples = audio.samples.size();
        for (double p : progress) report(p);
        if (whileRunning) whileRunning();
        return result;
    }
    void unloadModel() override {}
};

class ScriptedDiarizer : public Diarizing {
public:
    Diarization result;
    std::vector<double> progress;
    std::function<void()> whileRunning;  // may throw to fail the run
    // Kept only to compare addresses; the buffer belongs to the caller and may be gone once the
    // run ends.
    const float* seenSamples = nullptr;
    int calls = 0;

    Diarization diarize(const DecodedAudio& audio, const std::string& episodeKey, const DiarizationOptions&,
                        const DiarizationProgress& report, std::stop_token) override {
        ++calls;
        seenSamples = audio.samples.data();
        for (double p : progress) report(p);
        if (whileRunning) whileRunning();
        // Works on a copy, so the scripted result stays unchanged for the next call while the
        // returned one carries the key it was asked for.
        Diarization d = result;
        d.episodeKey = episodeKey;
        return d;
    }
    void unloadModels() override {}
};

}  // namespace velmarin::testing
