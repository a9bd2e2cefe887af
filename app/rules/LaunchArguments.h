#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmarin::app {

// The developer flags among the launch arguments (program path first). A
// flag is one whole argument equal to its text; its value is the argument
// right after its first occurrence, whatever it looks like. Later
// occurrences are never read.
class LaunchArguments {
public:
    // Flags whose value is a secret: never written anywhere.
    static constexpr std::array<std::string_view, 2> tokenFlags{"--share-token", "--publish-token"};
    static constexpr std::string_view hiddenToken = "<hidden>";
    // Where the tokens can come from instead, so they never stand in a process list.
    static constexpr const char* shareTokenVariable = "VELMARIN_SHARE_TOKEN";
    static constexpr const char* publishTokenVariable = "VELMARIN_PUBLISH_TOKEN";

    explicit LaunchArguments(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

    const std::vector<std::string>& all() const { return arguments_; }
    // None when the flag is missing or is the last argument.
    std::optional<std::string> value(std::string_view flag) const;
    bool has(std::string_view flag) const;
    // The value after every occurrence of the flag, in order. The walk goes
    // on with the value itself, so a value equal to the flag counts again.
    std::vector<std::string> values(std::string_view flag) const;
    // The arguments after the program's path, joined with single blanks;
    // the value after a token flag is hidden.
    std::string joined() const;
    // The arguments that are neither developer flags nor their values: files
    // and addresses handed to the program.
    std::vector<std::string> handed() const;
    // The developer flags given, without their values, in order.
    std::vector<std::string> flags() const;
    // The token flag's value, else the environment variable's non-empty value.
    std::optional<std::string> token(std::string_view flag, const char* variable) const;

    // An optional sign and one or more ASCII digits within the signed 64-bit range.
    static std::optional<std::int64_t> count(std::string_view text);
    // One C-locale floating-point number covering the whole text; no leading blank.
    static std::optional<double> seconds(std::string_view text);
    // A count from 0 to 65535.
    static std::optional<std::uint16_t> port(std::string_view text);
    // "1024x768": pieces split at every lowercase x, empty pieces and pieces
    // that are no number dropped; exactly two numbers left, else none.
    static std::optional<std::pair<double, double>> windowSize(std::string_view text);
    // Pieces split at every `separator`; empty pieces and pieces that are no
    // number (the rule of seconds) dropped.
    static std::vector<double> numbers(std::string_view text, char separator);

private:
    void walk(const std::function<void(const std::string&)>& onFlag,
              const std::function<void(const std::string&)>& onHanded) const;

    std::vector<std::string> arguments_;
};

}  // namespace velmarin::app
