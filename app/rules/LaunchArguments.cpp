/*
 * Reads developer flags, their values and handed-over files from the launch arguments, and turns
 * flag values into numbers. value, has and values compare the flag's text with the raw arguments,
 * while walk steps through them from index 1 and skips the values of the flags it knows; handed
 * and flags both rest on walk, so they split the arguments alike. The static parsers build on each
 * other: port on count, numbers on seconds, windowSize on numbers.
 */
#include "rules/LaunchArguments.h"

#include "rules/ModelRules.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <iterator>

namespace velmarin::app {

std::optional<std::string> LaunchArguments::value(std::string_view flag) const {
    return ModelRules::valueAfter(arguments_, flag);
}

bool LaunchArguments::has(std::string_view flag) const {
    return std::find(arguments_.begin(), arguments_.end(), flag) != arguments_.end();
}

std::vector<std::string> LaunchArguments::values(std::string_view flag) const {
    std::vector<std::string> found;
    // Written as i + 1 < size, because size() - 1 would wrap round for an empty list.
    for (std::size_t i = 0; i + 1 < arguments_.size(); ++i) {
        if (arguments_[i] == flag) found.push_back(arguments_[i + 1]);
    }
    return found;
}

std::string LaunchArguments::joined() const {
    std::string text;
    bool secret = false;
    for (std::size_t i = 1; i < arguments_.size(); ++i) {
        if (i > 1) text += ' ';
        text += secret ? std::string(hiddenToken) : arguments_[i];
        // Looks at the real argument, even one just hidden, so in "--share-token --publish-token
        // abc" both the second flag and abc come out hidden.
        secret = std::find(tokenFlags.begin(), tokenFlags.end(), arguments_[i]) != tokenFlags.end();
    }
    return text;
}

// A leading dash alone makes a flag, known or not: "--other a.mp3" reports --other and hands over
// a.mp3, because only the flags in valueFlags take the next argument with them.
void LaunchArguments::walk(const std::function<void(const std::string&)>& onFlag,
                           const std::function<void(const std::string&)>& onHanded) const {
    // A flag that takes a value must stand here, or walk treats the value as a file handed to the
    // program. For the token flags that would pass a secret on in plain text.
    static constexpr std::string_view valueFlags[] = {"--select",
                                                      "--add-feed",
                                                      "--download-newest",
                                                      "--transcribe-newest",
                                                      "--analyze-newest",
                                                      "--summarize-newest",
                                                      "--diarize-newest",
                                                      "--import-package",
                                                      "--set-feed",
                                                      "--remove-package-episodes",
                                                      "--speaker-image",
                                                      "--export-package",
                                                      "--import-sheet",
                                                      "--add-shared",
                                                      "--share",
                                                      "--share-without",
                                                      "--share-note",
                                                      "--play-newest",
                                                      "--play-key",
                                                      "--publish-target",
                                                      "--publish-token",
                                                      "--share-token",
                                                      "--snapshot",
                                                      "--after",
                                                      "--window-size",
                                                      "--tab-after",
                                                      "--settle",
                                                      "--trace",
                                                      "--scroll",
                                                      "--click",
                                                      "--type",
                                                      "--press",
                                                      "--snapshot-window",
                                                      "--serve"};
    for (std::size_t i = 1; i < arguments_.size(); ++i) {
        const std::string& argument = arguments_[i];
        if (argument.starts_with('-')) {
            onFlag(argument);
            // The skipped value isn't looked at: in "--select --trace" the second is the first
            // one's value and isn't reported. A value flag at the very end moves i past the size,
            // which just ends the loop. "--serve 8080" takes both, while "--serve a.mp3" leaves
            // a.mp3 to be handed over.
            const bool takesValue = std::find(std::begin(valueFlags), std::end(valueFlags), argument) !=
                                    std::end(valueFlags);
            // The port after "--serve" is optional.
            if (takesValue && (argument != "--serve" || (i + 1 < arguments_.size() && port(arguments_[i + 1])))) ++i;
            continue;
        }
        onHanded(argument);
    }
}

std::vector<std::string> LaunchArguments::handed() const {
    std::vector<std::string> handed;
    walk([](const std::string&) {}, [&](const std::string& argument) { handed.push_back(argument); });
    return handed;
}

std::vector<std::string> LaunchArguments::flags() const {
    std::vector<std::string> flags;
    walk([&](const std::string& flag) { flags.push_back(flag); }, [](const std::string&) {});
    return flags;
}

std::optional<std::string> LaunchArguments::token(std::string_view flag, const char* variable) const {
    // A given flag wins over the environment even when its value is empty.
    if (auto given = value(flag)) return given;
    const char* text = std::getenv(variable);
    if (text == nullptr || *text == '\0') return std::nullopt;
    return std::string(text);
}

std::optional<std::int64_t> LaunchArguments::count(std::string_view text) {
    // from_chars takes no plus sign and no blanks; a lone sign has no digits.
    if (!text.empty() && text.front() == '+') {
        // Once the plus is gone, from_chars would read "+-5" as -5, so a second sign is refused
        // here. A lone "+" leaves an empty text, refused below.
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars stops at the first character that doesn't fit and still reports success, so "12a"
    // is caught only by the end test. A number beyond 64 bits comes back as an error.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return number;
}

std::optional<double> LaunchArguments::seconds(std::string_view text) {
    // Without this test an empty text would pass as 0: strtod reads nothing, and its end then
    // equals the end of the text.
    if (text.empty()) return std::nullopt;
    // strtod skips leading blanks by itself, so the end test below couldn't notice them.
    switch (text.front()) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case '\0': return std::nullopt;
    default: break;
    }
    // strtod reads the C locale's decimal point only while that locale is
    // current; the whole text must be used.
    const std::string copy(text);
    locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    if (c == static_cast<locale_t>(0)) return std::nullopt;
    // uselocale changes this thread only. The previous locale must be back before freelocale, as a
    // locale in use must not be freed.
    const locale_t previous = uselocale(c);
    char* end = nullptr;
    const double number = std::strtod(copy.c_str(), &end);
    uselocale(previous);
    freelocale(c);
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return number;
}

std::optional<std::uint16_t> LaunchArguments::port(std::string_view text) {
    // The rule of counts, held to the port range.
    const auto number = count(text);
    if (!number || *number < 0 || *number > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(*number);
}

std::vector<double> LaunchArguments::numbers(std::string_view text, char separator) {
    std::vector<double> numbers;
    std::size_t start = 0;
    // The <= lets a separator at the end lead to one last empty piece, which is dropped.
    // "10,,a,20," split at commas gives 10 and 20.
    while (start <= text.size()) {
        const std::size_t end = text.find(separator, start);
        const std::string_view piece = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!piece.empty()) {
            if (const auto number = seconds(piece)) numbers.push_back(*number);
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return numbers;
}

std::optional<std::pair<double, double>> LaunchArguments::windowSize(std::string_view text) {
    // The class name is needed: in its own initializer the plain name would mean the new variable,
    // not the function.
    const auto numbers = LaunchArguments::numbers(text, 'x');
    // "1024xx768" still holds two numbers and passes; "1024x768x2" holds three and gives none.
    if (numbers.size() != 2) return std::nullopt;
    return std::pair{numbers[0], numbers[1]};
}

}  // namespace velmarin::app
