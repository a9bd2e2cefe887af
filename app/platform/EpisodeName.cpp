#include "platform/EpisodeName.h"

#include "platform/DateText.h"
#include "rules/EpisodeDisplayName.h"
#include "support/Text.h"

namespace velmarin::app {

std::string episodeName(std::string_view title, const std::optional<Instant>& publishedAt,
                        const std::optional<Url>& enclosureURL) {
    // The date is formatted only where it names the episode: the table asks for every row it paints.
    const bool titled = !text::trimmedView(title).empty();
    return EpisodeDisplayName::of(title, titled ? std::string() : abbreviatedDate(publishedAt).toStdString(),
                                  enclosureURL);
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
