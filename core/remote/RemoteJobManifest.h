#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "analysis/AnalyzerConfig.h"
#include "pipeline/RemoteJobKind.h"
#include "speakers/Diarizing.h"
#include "speakers/SpeakerRegistry.h"
#include "store/PodcastFileRevision.h"
#include "support/IsoDate.h"
#include "support/Uuid.h"

namespace velmarin {

// Settings of a transcribe job.
struct RemoteTranscribeSpec {
    std::string modelFileName;  // a whisper model file in the worker's models folder
    std::optional<std::string> language;
    std::optional<std::string> initialPrompt;
    bool diarizeAfter = false;  // also find speakers after transcribing
    DiarizationOptions diarization;
    std::optional<SpeakerRegistry> registry;  // names the found speakers

    bool operator==(const RemoteTranscribeSpec&) const = default;

    nlohmann::json toJson() const;
    static RemoteTranscribeSpec fromJson(const nlohmann::json& object);
};

// Settings of a diarize job.
struct RemoteDiarizeSpec {
    DiarizationOptions options;
    SpeakerRegistry registry;

    bool operator==(const RemoteDiarizeSpec&) const = default;

    nlohmann::json toJson() const;
    static RemoteDiarizeSpec fromJson(const nlohmann::json& object);
};

// Settings of an analyze job.
struct RemoteAnalyzeSpec {
    AnalyzerConfig config;  // in the form of the podcast's "analyzer.json"
    std::string podcastTitle;
    std::string episodeTitle;
    std::optional<TimePoint> publishedAt;
    std::string showNotes;

    bool operator==(const RemoteAnalyzeSpec&) const = default;

    nlohmann::json toJson() const;
    static RemoteAnalyzeSpec fromJson(const nlohmann::json& object);
};

// One unit of work sent to another computer. The worker judges it with
// problem() before accepting it; everything in it came from outside.
struct RemoteJobManifest {
    static constexpr std::string_view transcriptFile = "transcript.json";
    static constexpr std::string_view diarizationFile = "diarization.json";
    static constexpr std::string_view speakersFile = "speakers.json";
    static constexpr std::string_view analysisFile = "analysis.json";
    // Longest input name, in user-perceived characters.
    static constexpr std::size_t maximumInputNameLength = 200;
    // A declared input becomes a file name: at most this many bytes, the
    // common file-name limit.
    static constexpr std::size_t maximumInputNameBytes = 255;
    // A name that stays a single entry of the job folder: 1 to 200
    // user-perceived characters, no separators, no NUL (the file system would
    // cut the name there), not hidden or relative; and one that reads as what
    // it is: no format characters (text-direction marks, zero-width ones),
    // no line or paragraph separators, no white space at either end.
    static bool isSafeName(std::string_view name);

    Uuid id;  // chosen by the sender, kept when the job is sent again; names the job folder
    RemoteJobKind kind = RemoteJobKind::transcribe;
    std::string title;  // the episode's
    std::string podcastTitle;
    std::optional<std::string> controllerName;  // the sending computer's name
    std::string episodeKey;
    std::optional<TimePoint> publishedAt;
    TimePoint createdAt{};
    std::optional<TimePoint> deadline;  // after it the worker may drop the job
    std::vector<std::string> inputs;    // file names the sender uploads into the job folder
    std::optional<RemoteTranscribeSpec> transcribe;
    std::optional<RemoteDiarizeSpec> diarize;
    std::optional<RemoteAnalyzeSpec> analyze;
    // The sender's own bookkeeping, keyed by output file name: the local file's
    // revision when the job was made. Never written or read.
    std::map<std::string, PodcastFileRevision> localRevisions;

    bool operator==(const RemoteJobManifest&) const = default;

    // The first input whose name begins with "audio.".
    std::optional<std::string> audioInput() const;

    // The same podcast, episode key and kind always give the same id, so a
    // worker recognises a job it was sent before: the first 16 bytes of the
    // SHA-256 of "<UUID>/<key>/<kind>", marked as a version 4 UUID.
    static Uuid stableID(const Uuid& podcastID, std::string_view key, RemoteJobKind kind);

    // None when a worker may accept the manifest, else why not, in words for
    // the sender's user. Never throws.
    std::optional<std::string> problem() const;

    nlohmann::json toJson() const;
    // Throws RecordDecodingError, SpeakerRecordFormatError or InvalidNumericValue.
    static RemoteJobManifest fromJson(const nlohmann::json& object);
};

}  // namespace velmarin
