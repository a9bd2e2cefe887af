#pragma once

#include <string>
#include <string_view>

namespace velmarin {

// One user sentence for an HTTP status: who refused, in plain words, the code,
// and where it helps a hint. isFeed chooses the feed wording over the audio one.
namespace HTTPStatusText {

// Short lower-case phrase ("not found", "server problem", ...).
std::string phrase(int code);

// A hint sentence, or empty text.
std::string hint(int code, bool isFeed);

// subject + ": " + phrase + " (HTTP " + code + ")." and, when there is one, " " + hint.
std::string sentence(int code, std::string_view subject, bool isFeed);

}  // namespace HTTPStatusText
}  // namespace velmarin
