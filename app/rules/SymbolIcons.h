#pragma once

#include <span>
#include <string_view>

namespace velmarin {

// The one table from the symbol names the views use to freedesktop icon-theme
// names, each with a bundled drawing ("icons/<fallback>.svg" in the resources)
// for desktops whose theme lacks the icon. An empty theme name takes the
// bundled drawing always.
struct SymbolIcon {
    std::string_view symbol;
    std::string_view themeName;
    std::string_view fallback;
};

std::span<const SymbolIcon> symbolIcons();
// None for a name the table doesn't know.
const SymbolIcon* symbolIcon(std::string_view symbol);

}  // namespace velmarin
