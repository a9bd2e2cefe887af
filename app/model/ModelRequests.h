#pragma once

// Requests and activity states that pass between views and operations through
// the application model. Equality decides when views hear of a new value: a
// fresh id makes a repeated request a new value, a type without equality
// tells on every assignment.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "packages/ExportProgress.h"
#include "rules/RunStages.h"
#include "speakers/IdentificationRun.h"
#include "store/EpisodeRef.h"
#include "support/Uuid.h"

namespace velmarin::app {

// The main window's alert: what was being attempted and the error's text.
struct PresentedError {
    Uuid id = Uuid::random();
    std::string context;
    std::string message;
    bool operator==(const PresentedError&) const = default;
};

// The model's own error: typed text that is no web address.
class AppError : public std::runtime_error {
public:
    enum class Case { invalidURL };
    AppError();
    Case errorCase() const noexcept { return Case::invalidURL; }
    friend bool operator==(const AppError&, const AppError&) noexcept { return true; }
};

// Asks the podcast view of one podcast to switch tab ("analyzer", "feed").
struct TabRequest {
    Uuid podcast;
    std::string tab;
    bool operator==(const TabRequest&) const = default;
};

// Asks the episode inspector to show a place in a transcript.
struct TranscriptReveal {
    Uuid id = Uuid::random();
    Uuid podcast;
    std::string episodeKey;
    double time = 0;  // seconds from the start
    std::string query;
    bool operator==(const TranscriptReveal&) const = default;
};

struct SpeakerIdentificationRequest {
    Uuid podcastID;
    IdentificationRun run;
    std::optional<std::string> localSpeakerID;
    bool operator==(const SpeakerIdentificationRequest&) const = default;
};

struct PackageImportRequest {
    Uuid id = Uuid::random();
    std::filesystem::path url;  // the package folder or zip archive
    std::optional<std::string> origin;
    std::optional<std::filesystem::path> temporaryFolder;  // removed by the import sheet
    bool operator==(const PackageImportRequest&) const = default;
};

// Episodes waiting to be analysed by hand. No equality on purpose: every new
// queue opens the sheet again.
struct ManualAnalysisQueue {
    Uuid id = Uuid::random();
    Uuid podcast;
    std::vector<EpisodeRef> episodes;
};

struct ExportActivity {
    struct Writing {
        ExportProgress progress;
        bool operator==(const Writing&) const = default;
    };
    struct Written {
        std::filesystem::path location;
        bool operator==(const Written&) const = default;
    };
    using Stage = std::variant<Writing, Written>;

    std::string title;
    Stage stage = Writing{ExportProgress::copying(0, 0)};
    bool operator==(const ExportActivity&) const = default;
};

// One podcast and one of the user's publish targets.
struct PublishKey {
    Uuid podcast;
    Uuid target;

    // Podcast UUID, "/", target UUID, both upper-case.
    std::string stored() const;
    // Empty parts between separators are skipped; exactly two parts that both
    // read as UUIDs (either letter case), else none.
    static std::optional<PublishKey> fromStored(std::string_view text);

    bool operator==(const PublishKey&) const = default;
    auto operator<=>(const PublishKey&) const = default;
};

struct SpeakerStat {
    std::int64_t episodes = 0;
    std::int64_t confirmed = 0;
    double seconds = 0;
    bool operator==(const SpeakerStat&) const = default;
};

}  // namespace velmarin::app

template <>
struct std::hash<velmarin::app::PublishKey> {
    std::size_t operator()(const velmarin::app::PublishKey& key) const noexcept;
};
