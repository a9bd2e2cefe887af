/*
 * Makes a folder name in two stages: make() reduces a title to a-z, 0-9 and single hyphens, and
 * unique() numbers it until it is free. No state is kept here; what counts as taken comes from the
 * caller's isTaken.
 */
#include "library/Slug.h"

#include "support/Text.h"

#include <array>

namespace velmarin::Slug {

std::string make(std::string_view title, std::size_t maxLength) {
    std::string latin = text::transliterateToLatin(title);
    if (!latin.empty()) latin = text::strippingDiacritics(latin);
    // If transliteration gives nothing, the title itself is scanned, and its non-ASCII characters
    // act as separators.
    const std::string source = text::lowercased(latin.empty() ? std::string(title) : latin);

    std::string slug;
    bool separatorDue = false;
    for (std::size_t i = 0; i < source.size();) {
        const auto byte = static_cast<unsigned char>(source[i]);
        // Step over one whole UTF-8 scalar; only ASCII letters and digits are kept.
        std::size_t length = 1;
        if (byte >= 0xF0)
            length = 4;
        else if (byte >= 0xE0)
            length = 3;
        else if (byte >= 0xC0)
            length = 2;
        const bool kept = (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9');
        if (kept) {
            // Writing the hyphen only before the next kept character merges runs and drops leading
            // ones: " Ab -- c!" gives "ab-c".
            if (separatorDue && !slug.empty()) slug += '-';
            slug += static_cast<char>(byte);
            separatorDue = false;
        } else {
            separatorDue = true;
        }
        i += length;
        // Tested after appending, so "ab c" with maxLength 3 gives "ab-c", four characters.
        if (slug.size() >= maxLength) break;
    }
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
    return slug.empty() ? "podcast" : slug;
}

bool isReserved(std::string_view name) {
    static constexpr std::array<std::string_view, 6> reserved = {"models",      "logs",         "remote-jobs",
                                                                 "instance-id", "library.json", "ai-solutions.json"};
    for (auto taken : reserved)
        if (name == taken) return true;
    return false;
}

std::string unique(std::string_view base, const std::function<bool(std::string_view)>& isTaken) {
    auto free = [&](std::string_view name) { return !isReserved(name) && !isTaken(name); };
    if (free(base)) return std::string(base);
    // Numbering starts at 2, so the reserved "models" becomes "models-2". There is no upper bound:
    // isTaken must eventually return false.
    for (std::uint64_t n = 2;; ++n) {
        std::string candidate = std::string(base) + "-" + std::to_string(n);
        if (free(candidate)) return candidate;
    }
}

}  // namespace velmarin::Slug
