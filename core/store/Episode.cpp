/*
 * Fills an episode record from a parsed feed item and refreshes it from later parses. Addresses
 * are stored as text and parsed again on each read, so their accessors can come back empty
 * although a text is stored. The progress row and the audio path are computed on demand from the
 * stored fields.
 */
#include "store/Episode.h"

#include "feeds/ParsedFeed.h"
#include "store/StoredAddress.h"
#include "support/PlainFileName.h"

namespace velmarin {
namespace {

// Only ever sets `changed`, never clears it, so one flag can collect the outcome of many calls.
template <class T>
void update(T& field, const T& value, bool& changed) {
    if (field == value) return;
    field = value;
    changed = true;
}

}  // namespace

Episode::Episode(const ParsedEpisode& item, Instant firstSeenAt)
    : key(item.key()), guid(item.guid), title(item.title), publishedAt(item.publishedAt), summary(item.summary),
      descriptionHTML(item.descriptionHTML), linkString(storedAddressText(item.link)),
      enclosureURLString(storedAddressText(item.enclosureURL)), enclosureLength(item.enclosureLength),
      enclosureType(item.enclosureType), duration(item.duration), episodeType(item.episodeType),
      episodeNumber(item.episodeNumber), seasonNumber(item.seasonNumber),
      imageURLString(storedAddressText(item.imageURL)), firstSeenAt(firstSeenAt) {}

// The item replaces the stored feed fields entirely: a value missing from the later parse clears
// the old one. If the feed drops a guid, the field becomes empty and the result is true.
bool Episode::apply(const ParsedEpisode& item) {
    bool changed = false;
    update(guid, item.guid, changed);
    update(title, item.title, changed);
    update(publishedAt, item.publishedAt, changed);
    update(summary, item.summary, changed);
    update(descriptionHTML, item.descriptionHTML, changed);
    update(linkString, storedAddressText(item.link), changed);
    update(enclosureURLString, storedAddressText(item.enclosureURL), changed);
    update(enclosureLength, item.enclosureLength, changed);
    update(enclosureType, item.enclosureType, changed);
    update(duration, item.duration, changed);
    update(episodeType, item.episodeType, changed);
    update(episodeNumber, item.episodeNumber, changed);
    update(seasonNumber, item.seasonNumber, changed);
    update(imageURLString, storedAddressText(item.imageURL), changed);
    return changed;
}

std::optional<Url> Episode::link() const { return parseStoredAddress(linkString); }
std::optional<Url> Episode::enclosureURL() const { return parseStoredAddress(enclosureURLString); }
std::optional<Url> Episode::imageURL() const { return parseStoredAddress(imageURLString); }

PodcastProgress::Row Episode::progressRow() const {
    // Filled by position, so the order here must follow the members of PodcastProgress::Row.
    return PodcastProgress::Row{audioState(),    enclosureURL().has_value(), transcriptState(), diarizationState(),
                                analysisState(), promptFingerprint,          analysisModel,     summaryState()};
}

std::string Episode::fileStem() const { return EpisodeKey::fileStem(key); }

// Needs both the downloaded state and a stored name, since either can be set without the other.
std::optional<std::filesystem::path> Episode::audioPath(const PodcastFolder& folder) const {
    if (audioState() != AudioState::downloaded || !audioFileName) return std::nullopt;
    // A stored name is never followed out of the audio folder.
    if (!isPlainFileName(*audioFileName)) return std::nullopt;
    return folder.audioDirectory() / *audioFileName;
}

}  // namespace velmarin
