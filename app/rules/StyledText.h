#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin {

// Inline formatting of one stretch of text, as a view needs it to render.
struct InlineStyle {
    bool emphasis = false;
    bool strong = false;
    bool code = false;
    // Kept as written; a view opens it only when it is http or https.
    std::optional<std::string> link;

    friend bool operator==(const InlineStyle&, const InlineStyle&) = default;
};

// UTF-8 text cut into runs of uniform style. Runs are never empty and two
// neighbours never share a style, so equal texts compare equal run by run.
struct StyledText {
    struct Run {
        std::string text;
        InlineStyle style;

        friend bool operator==(const Run&, const Run&) = default;
    };

    std::vector<Run> runs;

    StyledText() = default;
    // One run without formatting (none when text is empty).
    explicit StyledText(std::string_view text);

    void append(std::string_view text, const InlineStyle& style);
    std::string plainText() const;
    bool empty() const noexcept { return runs.empty(); }

    friend bool operator==(const StyledText&, const StyledText&) = default;
};

}  // namespace velmarin
