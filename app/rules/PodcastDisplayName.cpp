/*
 * Labels a podcast by its title, else by its feed's host, port and path, else by a fixed text.
 */
#include "rules/PodcastDisplayName.h"

#include "support/Text.h"

namespace velmarin::app::PodcastDisplayName {

std::string of(std::string_view title, const std::optional<Url>& feedURL) {
    if (!text::trimmedView(title).empty()) return std::string(title);
    if (!feedURL || feedURL->host().empty()) return std::string(untitled);
    const std::string_view host = feedURL->host();
    // Brackets keep an IPv6 host apart from its port: ::1 with port 8080 reads [::1]:8080.
    std::string name = host.find(':') == std::string_view::npos ? std::string(host) : "[" + std::string(host) + "]";
    if (const auto port = feedURL->port()) name += ":" + std::to_string(*port);
    std::string_view path = feedURL->path();
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    name += path;
    return name;
}

}  // namespace velmarin::app::PodcastDisplayName
