/*
 * Decides which web addresses a package carries: a private feed's image address is dropped whole,
 * while its homepage is cut in two steps, user information first and then query and fragment, with
 * a reparse after each.
 */
#include "packages/PackageRedaction.h"

namespace velmarin::PackageRedaction {

std::optional<Url> safeHomepage(const std::optional<Url>& homepage, bool isPrivate) {
    if (!homepage || !isPrivate) return homepage;
    const auto withoutUser = Url::parse(homepage->redactedText());
    if (!withoutUser) return homepage;
    auto bare = Url::parse(withoutUser->withoutQueryAndFragment());
    return bare ? bare : homepage;
}

std::optional<Url> safeImageURL(const std::optional<Url>& imageURL, bool isPrivate) {
    if (isPrivate || !imageURL || !imageURL->isHttpOrHttps()) return std::nullopt;
    return imageURL;
}

}  // namespace velmarin::PackageRedaction
