#include "platform/EpisodeName.h"

#include "platform/DateText.h"
#include "rules/EpisodeDisplayName.h"

namespace velmarin::app {

std::string episodeName(std::string_view title, const std::optional<Instant>& publishedAt,
                        const std::optional<Url>& enclosureURL) {
    return EpisodeDisplayName::of(title, abbreviatedDate(publishedAt).toStdString(), enclosureURL);
}

std::string episodeName(const EpisodeRef& episode) {
    return episodeName(episode.title, episode.publishedAt, episode.enclosureURL);
}

std::vector<EpisodeItem> episodeItems(const std::vector<EpisodeRef>& episodes) {
    std::vector<EpisodeItem> items;
    items.reserve(episodes.size());
    for (const auto& episode : episodes) items.push_back(EpisodeItem{episode.key, episodeName(episode)});
    return items;
}

}  // namespace velmarin::app
