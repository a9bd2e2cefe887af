#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin {

// A model repository of the speech engine on the model hub: where it lives,
// which revision to fetch and which folder of the models directory holds its
// files. Values are immutable and comparable; any thread may use them.
//
// Only the speaker-diarization repository is catalogued: nothing in the
// program asks for another one.
class Repo {
public:
    // The public repository of the offline diarization engine's trained
    // weights, which are converted into the engine's model files on install.
    static const Repo diarizer;

    // Every catalogued row, in declaration order.
    static const std::vector<Repo>& allCases();
    // The row whose raw value equals `rawValue` exactly (case-sensitive, no
    // trimming); none for any other text.
    static std::optional<Repo> fromRawValue(std::string_view rawValue);

    // The hub account that publishes the repository.
    std::string organisation() const;
    // Organisation, "/", name.
    std::string rawValue() const;
    // Repository name, with "/" and a variant on rows that carry a sub-path.
    std::string name() const;
    // Repository id on the hub: organisation, "/", the part of name() before its first "/".
    std::string remotePath() const;
    // Folder inside the remote repository that holds the row's files; none: the root.
    std::optional<std::string> subPath() const;
    // Folder inside the models directory: the stated one, else name() without "-coreml".
    std::string folderName() const;
    // Default revision (the registry's overrides apply at the time of use).
    std::string revision() const;
    // Whether the published files are converted into the engine's on install
    // (ModelInstaller) rather than used as they are.
    bool convertsOnInstall() const { return row_ == Row::diarizer; }

    bool operator==(const Repo& other) const { return row_ == other.row_; }

private:
    enum class Row { diarizer };
    explicit constexpr Repo(Row row) : row_(row) {}
    Row row_;
};

}  // namespace velmarin

template <>
struct std::hash<velmarin::Repo> {
    std::size_t operator()(const velmarin::Repo& repo) const noexcept {
        return std::hash<std::string>{}(repo.rawValue());
    }
};
