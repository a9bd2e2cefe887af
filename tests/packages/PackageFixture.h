#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "packages/AnalyzerPackage.h"
#include "support/Instant.h"

namespace velmarin::testing {

// The publication date the package episodes carry, with a fraction of a second.
inline const Instant published = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + std::chrono::hours{10} +
                                 std::chrono::milliseconds{250};

// A small valid package written by the test: settings, an episode list and,
// per episode, the files its flags declare.
struct FixtureEpisode {
    std::string key;
    bool transcript = true;
    bool analysis = true;
    bool diarization = false;
    bool utterances = false;
};

AnalyzerPackage writePackage(const std::filesystem::path& root,
                             const std::vector<FixtureEpisode>& episodes = {{"https://example.com/1.mp3"}});

void writeText(const std::filesystem::path& file, const std::string& text);

// Relative paths of every entry below a folder, sorted ("analysis", "analysis/x.json", ...).
std::vector<std::string> treeOf(const std::filesystem::path& folder);

// Permission bits of a path (without following a link).
unsigned permissions(const std::filesystem::path& path);

// One entry of a hand-made zip archive.
struct ZipEntry {
    std::string name;
    std::string content;
    enum class Kind { file, folder, link } kind = Kind::file;
};

// Writes an archive with exactly these entries, using the same library the
// application reads archives with, so that damaged and hostile archives can be made.
void writeZip(const std::filesystem::path& archive, const std::vector<ZipEntry>& entries);

// Names of the entries of an archive, in archive order.
std::vector<std::string> zipNames(const std::filesystem::path& archive);

}  // namespace velmarin::testing
