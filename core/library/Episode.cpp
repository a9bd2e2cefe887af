/*
 * Copies a parsed feed item into an episode record and later brings that record up to date from
 * another parsed item. Addresses are kept as text: addressText turns a Url into text on the way
 * in, and parseStored parses that text again at each read. The remaining methods combine the
 * record's fields into a progress row, a file stem and the path of the downloaded audio.
 */
#include "library/Episode.h"

#include "library/ParsedFeed.h"

namespace velmarin {
namespace {

std::optional<std::string> addressText(const std::optional<Url>& url) {
    if (!url) return std::nullopt;
    return url->text();
}

std::optional<Url> parseStored(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return Url::parse(*text);
}

// Assigns when the value differs and never sets changed back to false, so one flag can gather the
// result of a series of calls.
template <class T>
void update(T& field, const T& value, bool& changed) {
    if (field == value) return;
    field = value;
    changed = true;
}

}  // namespace

Episode::Episode(const ParsedEpisode& item, Instant firstSeenAt)
    : key(item.key()),
      guid(item.guid),
      title(item.title),
      publishedAt(item.publishedAt),
      summary(item.summary),
      descriptionHTML(item.descriptionHTML),
      linkString(addressText(item.link)),
      enclosureURLString(addressText(item.enclosureURL)),
      enclosureLength(item.enclosureLength),
      enclosureType(item.enclosureType),
      duration(item.duration),
      episodeType(item.episodeType),
      episodeNumber(item.episodeNumber),
      seasonNumber(item.seasonNumber),
      imageURLString(addressText(item.imageURL)),
      firstSeenAt(firstSeenAt) {}

// key and firstSeenAt stay as the constructor set them. An item that lacks a value clears the
// stored one: if it has no link, linkString goes from text to nullopt and the result is true. The
// caller must pick the item that belongs to this episode, because the keys are not compared here.
bool Episode::apply(const ParsedEpisode& item) {
    bool changed = false;
    update(guid, item.guid, changed);
    update(title, item.title, changed);
    update(publishedAt, item.publishedAt, changed);
    update(summary, item.summary, changed);
    update(descriptionHTML, item.descriptionHTML, changed);
    update(linkString, addressText(item.link), changed);
    update(enclosureURLString, addressText(item.enclosureURL), changed);
    update(enclosureLength, item.enclosureLength, changed);
    update(enclosureType, item.enclosureType, changed);
    update(duration, item.duration, changed);
    update(episodeType, item.episodeType, changed);
    update(episodeNumber, item.episodeNumber, changed);
    update(seasonNumber, item.seasonNumber, changed);
    update(imageURLString, addressText(item.imageURL), changed);
    return changed;
}

std::optional<Url> Episode::link() const { return parseStored(linkString); }
std::optional<Url> Episode::enclosureURL() const { return parseStored(enclosureURLString); }
std::optional<Url> Episode::imageURL() const { return parseStored(imageURLString); }

// Row is filled by position, so the values must stay in the order of its fields. The enclosure
// counts as present when its stored text parses, not merely when there is text.
PodcastProgress::Row Episode::progressRow() const {
    return PodcastProgress::Row{audioState(),    enclosureURL().has_value(), transcriptState(), diarizationState(),
                                analysisState(), promptFingerprint,          analysisModel,     summaryState()};
}

std::string Episode::fileStem() const { return EpisodeKey::fileStem(key); }

// Goes by the record alone and does not look at the disk, so the path may name a file that is
// gone.
std::optional<std::filesystem::path> Episode::audioURL(const PodcastFolder& folder) const {
    if (audioState() != AudioState::downloaded || !audioFileName) return std::nullopt;
    return folder.audioDirectory() / *audioFileName;
}

}  // namespace velmarin
