/*
 * Turns an Episode into a self-contained value that can be hashed and played. The constructor
 * copies the record's fields and reads its state accessors once, so later changes to the episode
 * don't show in the ref. playbackURL() looks at the disk afresh at each call and prefers a kept
 * audio file to the enclosure. The hash walks the same fields that the defaulted equality
 * compares, through two small helpers in an unnamed namespace.
 */
#include "store/EpisodeRef.h"
#include "support/HashCombine.h"

#include "feeds/ParsedFeed.h"
#include "store/Episode.h"
#include "support/PlainFileName.h"

namespace velmarin {

EpisodeRef::EpisodeRef(const Episode& episode)
    : key(episode.key), guid(episode.guid), title(episode.title), publishedAt(episode.publishedAt),
      summary(episode.summary), duration(episode.duration), enclosureURL(episode.enclosureURL()),
      enclosureType(episode.enclosureType), enclosureLength(episode.enclosureLength), episodeType(episode.episodeType),
      audioState(episode.audioState()), audioFileName(episode.audioFileName), audioBytes(episode.audioBytes),
      transcriptState(episode.transcriptState()), analysisState(episode.analysisState()),
      diarizationState(episode.diarizationState()), summaryState(episode.summaryState()),
      promptFingerprint(episode.promptFingerprint), analysisModel(episode.analysisModel),
      inputTokens(episode.inputTokens), outputTokens(episode.outputTokens), lastError(episode.lastError),
      playbackPosition(episode.playbackPosition), promptChars(episode.promptChars),
      promptMeasuredAt(episode.promptMeasuredAt), transcriptHasWords(episode.transcriptHasWords) {}

std::string EpisodeRef::fileStem() const { return EpisodeKey::fileStem(key); }

// Every failed check falls through to the enclosure: the state, the name, the disk, then the
// address parsing. With root /p and the name ep1.mp3, the file looked up is /p/audio/ep1.mp3.
std::optional<Url> EpisodeRef::playbackURL(const PodcastFolder& folder) const {
    // A stored name is never followed out of the audio folder.
    if (audioState == AudioState::downloaded && audioFileName && isPlainFileName(*audioFileName)) {
        const auto file = folder.audioDirectory() / *audioFileName;
        // With the error code overload, a file system failure counts as a missing file instead of
        // throwing.
        std::error_code error;
        if (std::filesystem::is_regular_file(file, error))
            if (auto local = Url::parse("file://" + percentEncode(file.string(), "/"))) return local;
    }
    return enclosureURL;
}

}  // namespace velmarin

namespace {

template <class T>
void mix(std::size_t& seed, const T& value) {
    velmarin::hashCombineValue(seed, value);
}

// Mixes presence before the value, so that absent and present zero feed different input: for an
// optional bool, absent feeds one false, while a present false feeds true and then false.
template <class T>
void mixOptional(std::size_t& seed, const std::optional<T>& value) {
    mix(seed, value.has_value());
    if (value) mix(seed, *value);
}

}  // namespace

std::size_t std::hash<velmarin::EpisodeRef>::operator()(const velmarin::EpisodeRef& e) const noexcept {
    using velmarin::rawValue;
    std::size_t seed = 0;
    mix(seed, e.key);
    mixOptional(seed, e.guid);
    mix(seed, e.title);
    mix(seed, e.publishedAt.has_value());
    // Times go in as tick counts and the address below as its text, each after a presence flag as
    // in mixOptional().
    if (e.publishedAt) mix(seed, e.publishedAt->time_since_epoch().count());
    mix(seed, e.summary);
    mixOptional(seed, e.duration);
    mix(seed, e.enclosureURL.has_value());
    if (e.enclosureURL) mix(seed, e.enclosureURL->text());
    mixOptional(seed, e.enclosureType);
    mixOptional(seed, e.enclosureLength);
    mixOptional(seed, e.episodeType);
    mix(seed, rawValue(e.audioState));
    mixOptional(seed, e.audioFileName);
    mixOptional(seed, e.audioBytes);
    mix(seed, rawValue(e.transcriptState));
    mix(seed, rawValue(e.analysisState));
    mix(seed, rawValue(e.diarizationState));
    mix(seed, rawValue(e.summaryState));
    mixOptional(seed, e.promptFingerprint);
    mixOptional(seed, e.analysisModel);
    mix(seed, e.inputTokens);
    mix(seed, e.outputTokens);
    mixOptional(seed, e.lastError);
    mix(seed, e.playbackPosition);
    mixOptional(seed, e.promptChars);
    mix(seed, e.promptMeasuredAt.has_value());
    if (e.promptMeasuredAt) mix(seed, e.promptMeasuredAt->time_since_epoch().count());
    mixOptional(seed, e.transcriptHasWords);
    return seed;
}
