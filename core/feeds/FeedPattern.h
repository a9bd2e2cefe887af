#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin::feedtext {

// A compiled PCRE2 pattern over UTF-8 text (Unicode properties for \s, \b and
// case), JIT-compiled when the platform allows. Invalid UTF-8 in the subject
// never matches across the bad bytes and never fails.
class Pattern {
public:
    enum Flags : unsigned { none = 0, ignoreCase = 1, dotAll = 2 };

    // Throws std::invalid_argument for a malformed pattern (a programming error).
    explicit Pattern(std::string_view pattern, unsigned flags = none);
    ~Pattern();
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    struct Match {
        std::string_view whole;
        // Capture groups 1...n; empty views with `participated` false when a group did not take part.
        std::vector<std::string_view> groups;
        std::vector<bool> participated;
    };

    // Calls `each` for every non-overlapping match, left to right.
    void forEachMatch(std::string_view subject, const std::function<void(const Match&)>& each) const;

    // Replaces every non-overlapping match with what `replacement` returns.
    std::string replaceAll(std::string_view subject, const std::function<std::string(const Match&)>& replacement) const;

    // Replaces every match with a fixed text.
    std::string replaceAll(std::string_view subject, std::string_view replacement) const;

    bool search(std::string_view subject, Match* match = nullptr) const;

    // The end of a match starting exactly at `start`, or none.
    std::optional<std::size_t> matchEndAt(std::string_view subject, std::size_t start) const;

private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled_;
};

}  // namespace velmarin::feedtext
