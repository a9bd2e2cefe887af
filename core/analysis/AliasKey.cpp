/*
 * Folds the text, then collapses whitespace in the folded result.
 */
#include "analysis/AliasKey.h"

#include "support/Text.h"

namespace velmarin::AliasKey {

std::string normalize(std::string_view text) { return text::collapsedWhitespace(text::fold(text)); }

}  // namespace velmarin::AliasKey
