#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velmarin::app::testing {

// What a seeded package carries besides its two episodes.
struct PackageSpec {
    std::optional<std::string> feedURL;
    std::optional<std::string> promptOverride;
    bool settings = true;  // "analyzer.json" present, made by "gpt-package" of OpenAI
};

// A package folder titled "Package Show" with a transcript for "ep-1" and for
// "gone", an episode no feed lists any more. Returns `root`.
std::filesystem::path writePackage(const std::filesystem::path& root, const PackageSpec& spec);

}  // namespace velmarin::app::testing
