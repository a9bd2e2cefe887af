/*
 * Converts a podcast and target pair to one string and back, and hashes the pair for use as a key
 * in unordered containers.
 */
#include "model/ModelRequests.h"

#include <functional>

namespace velmarin::app {

AppError::AppError() : std::runtime_error("Enter a web address, like example.com/feed.xml.") {}

std::string PublishKey::stored() const { return podcast.text() + "/" + target.text(); }

std::optional<PublishKey> PublishKey::fromStored(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto slash = text.find('/', start);
        const auto end = slash == std::string_view::npos ? text.size() : slash;
        // Only non-empty parts are kept, so "/A/B/" gives A and B, while "A/B/C" gives three and
        // is refused below.
        if (end > start) parts.push_back(text.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (parts.size() != 2) return std::nullopt;
    const auto podcast = Uuid::parse(parts[0]);
    const auto target = Uuid::parse(parts[1]);
    if (!podcast || !target) return std::nullopt;
    return PublishKey{*podcast, *target};
}

}  // namespace velmarin::app

std::size_t std::hash<velmarin::app::PublishKey>::operator()(const velmarin::app::PublishKey& key) const noexcept {
    // The shifts make the order of the ids count; a plain XOR would give 0 for any pair of equal
    // ids.
    const std::size_t a = std::hash<velmarin::Uuid>{}(key.podcast);
    return a ^ (std::hash<velmarin::Uuid>{}(key.target) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}
