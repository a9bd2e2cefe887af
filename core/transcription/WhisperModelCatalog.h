#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmarin {

// One model the application offers for download. A model is identified everywhere
// by its file name ("ggml-" + name + ".bin").
struct WhisperModelInfo {
    std::string name;                   // e.g. "large-v3-turbo"
    std::int64_t approximateBytes = 0;  // bytes; expected size while a server gives none
    std::string note;                   // one sentence shown beside the model

    const std::string& id() const { return name; }
    std::string fileName() const;
    bool isEnglishOnly() const;
    // Address of the file in the model repository; never empty.
    std::string downloadURL() const;

    bool operator==(const WhisperModelInfo&) const = default;
};

namespace WhisperModelCatalog {

// Repository base address used for downloads. Tests point it at a loopback server;
// pass an empty text to restore the public hub.
std::string repositoryBase();
void setRepositoryBaseForTesting(std::string base);

// The seven models, in display order (also the sort order of installed models).
const std::vector<WhisperModelInfo>& all();
inline constexpr std::string_view recommendedName = "large-v3-turbo";

// The entry whose file name equals `fileName` exactly (case counts), else none.
std::optional<WhisperModelInfo> info(std::string_view fileName);
// "ggml-" removed from the front and ".bin" from the end, each when present.
std::string displayName(std::string_view fileName);

}  // namespace WhisperModelCatalog

// One model file found in the models folder.
struct InstalledWhisperModel {
    std::string fileName;       // as listed in the folder
    std::filesystem::path url;  // as listed (a symbolic link stays the link)
    std::int64_t bytes = 0;     // size of the file the entry leads to, 0 when unknown

    const std::string& id() const { return fileName; }
    std::string displayName() const { return WhisperModelCatalog::displayName(fileName); }
    std::optional<WhisperModelInfo> catalogInfo() const { return WhisperModelCatalog::info(fileName); }

    bool operator==(const InstalledWhisperModel&) const = default;
};

}  // namespace velmarin

template <>
struct std::hash<velmarin::WhisperModelInfo> {
    std::size_t operator()(const velmarin::WhisperModelInfo& info) const noexcept;
};

template <>
struct std::hash<velmarin::InstalledWhisperModel> {
    std::size_t operator()(const velmarin::InstalledWhisperModel& model) const noexcept;
};
