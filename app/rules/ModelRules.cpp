/*
 * Turns settings into a limit and looks up launch flag values, from its arguments alone.
 */
#include "rules/ModelRules.h"

#include <algorithm>

namespace velmarin::app::ModelRules {

int localSlots(std::optional<LLMProviderKind> provider, std::int64_t cloudAnalysesAtOnce) {
    if (!provider || *provider == LLMProviderKind::ollama) return 1;
    if (cloudAnalysesAtOnce <= 0) return 4;
    // Capped in 64 bits before narrowing, so a huge setting gives 6 and not a wrapped value.
    return static_cast<int>(std::min<std::int64_t>(cloudAnalysesAtOnce, 6));
}

std::optional<std::string> valueAfter(const std::vector<std::string>& arguments, std::string_view flag) {
    const auto found = std::find(arguments.begin(), arguments.end(), flag);
    if (found == arguments.end() || std::next(found) == arguments.end()) return std::nullopt;
    return *std::next(found);
}

}  // namespace velmarin::app::ModelRules
