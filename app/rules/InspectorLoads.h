#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/Episode.h"

namespace velmarin {

// The four files the episode inspector shows (transcript, analysis, summary,
// speaker finding) and when each is read again. Qt-free; main thread only.
namespace InspectorLoads {

// What a file depends on: it is read again exactly when this changes.
struct LoadKey {
    std::string episodeKey;
    std::string state;  // the episode's job state of that kind, as stored
    bool done = false;  // only done lets the file be read
    std::int64_t revision = 0;
    std::int64_t speakerRevision = 0;  // only the speaker finding's key uses it

    bool operator==(const LoadKey&) const = default;
};

// The model's change counters of one episode's files and of the podcast's
// named speakers.
struct Revisions {
    std::int64_t transcript = 0;
    std::int64_t analysis = 0;
    std::int64_t summary = 0;
    std::int64_t diarization = 0;
    std::int64_t speakers = 0;
};

struct Keys {
    LoadKey transcript;
    LoadKey analysis;
    LoadKey summary;
    LoadKey diarization;
};

// Only the speaker finding follows the speakers' counter: naming a speaker
// rewrites that file and no other.
inline Keys keys(const Episode& episode, const Revisions& revisions) {
    return Keys{
        LoadKey{episode.key, std::string(rawValue(episode.transcriptState())),
                episode.transcriptState() == TranscriptState::done, revisions.transcript, 0},
        LoadKey{episode.key, std::string(rawValue(episode.analysisState())),
                episode.analysisState() == AnalysisState::done, revisions.analysis, 0},
        LoadKey{episode.key, std::string(rawValue(episode.summaryState())),
                episode.summaryState() == SummaryState::done, revisions.summary, 0},
        LoadKey{episode.key, std::string(rawValue(episode.diarizationState())),
                episode.diarizationState() == DiarizationState::done, revisions.diarization, revisions.speakers},
    };
}

// A loaded value carries the episode it was read for, so a late read or a
// value still held from the previous episode never shows under another one.
template <class T>
struct Tagged {
    std::string episodeKey;
    T value;
};

// One file's loading. update() with the current key says whether to read;
// deliver() applies a read's result only when it answers the newest request
// and is for the episode asked about.
template <class T>
class Loader {
public:
    struct Read {
        std::uint64_t ticket = 0;
        std::string episodeKey;
    };

    // None when the key is unchanged (nothing to do) or when the state isn't
    // done: the value is then cleared without reading. Otherwise the read to
    // start; the value held so far stays until the read answers.
    std::optional<Read> update(const LoadKey& key) {
        if (key_ && *key_ == key) return std::nullopt;
        key_ = key;
        ++ticket_;
        if (!key.done) {
            value_.reset();
            return std::nullopt;
        }
        return Read{ticket_, key.episodeKey};
    }

    // `podcastListed`: the podcast still is in the library when the read ends;
    // when it isn't, nothing changes. True when the value was set.
    bool deliver(const Read& read, std::optional<T> value, bool podcastListed) {
        if (read.ticket != ticket_ || !key_ || key_->episodeKey != read.episodeKey) return false;
        if (!podcastListed) return false;
        if (value) {
            value_ = Tagged<T>{read.episodeKey, std::move(*value)};
        } else {
            value_.reset();
        }
        return true;
    }

    // The value when it was read for `episodeKey`; none otherwise.
    const T* valueFor(const std::string& episodeKey) const {
        return value_ && value_->episodeKey == episodeKey ? &value_->value : nullptr;
    }
    const std::optional<LoadKey>& key() const { return key_; }

private:
    std::optional<LoadKey> key_;
    std::uint64_t ticket_ = 0;
    std::optional<Tagged<T>> value_;
};

}  // namespace InspectorLoads

}  // namespace velmarin
