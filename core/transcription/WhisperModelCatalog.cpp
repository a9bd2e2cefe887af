/*
 * Holds the fixed list of downloadable models and derives file names, download addresses and
 * display names from it. The file name built from a model's name is what lookups compare, so
 * changing a name also changes the address and stops files already installed from matching. The
 * repository base is shared state behind a mutex, read afresh for each address.
 */
#include "transcription/WhisperModelCatalog.h"
#include "support/HashCombine.h"

#include <mutex>

namespace velmarin {

namespace {

constexpr std::string_view defaultRepositoryBase = "https://huggingface.co";
constexpr std::string_view repositoryOwner = "ggerganov";

std::mutex& baseMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& baseOverride() {
    static std::string base;
    return base;
}

std::size_t combine(std::size_t seed, std::size_t value) {
    hashCombine(seed, value);
    return seed;
}

}  // namespace

std::string WhisperModelInfo::fileName() const { return "ggml-" + name + ".bin"; }

// Goes by the name's ending alone: "small.en" is English only, "large-v3" is not.
bool WhisperModelInfo::isEnglishOnly() const { return name.ends_with(".en"); }

std::string WhisperModelInfo::downloadURL() const {
    return WhisperModelCatalog::repositoryBase() + "/" + std::string(repositoryOwner) + "/whisper.cpp/resolve/main/" +
           fileName();
}

namespace WhisperModelCatalog {

std::string repositoryBase() {
    // The lock covers both the test and the copy into the return value, so another thread can't
    // change the base in between.
    std::lock_guard lock(baseMutex());
    return baseOverride().empty() ? std::string(defaultRepositoryBase) : baseOverride();
}

// Trailing slashes go because downloadURL() adds its own. A base of slashes alone ends up empty
// and so restores the default.
void setRepositoryBaseForTesting(std::string base) {
    while (base.ends_with('/')) base.pop_back();
    std::lock_guard lock(baseMutex());
    baseOverride() = std::move(base);
}

const std::vector<WhisperModelInfo>& all() {
    // The position in this list is also the sort rank of installed models, so moving an entry
    // changes which model is first.
    static const std::vector<WhisperModelInfo> models{
        {"large-v3-turbo", 1'620'000'000, "Best balance: near large-v3 quality, several times faster. Recommended."},
        {"large-v3-turbo-q5_0", 574'000'000, "Quantized turbo: a third of the size, slightly less accurate."},
        {"large-v3", 3'100'000'000, "The full-size model. Most accurate, slowest."},
        {"medium.en", 1'530'000'000, "English only. Older; turbo beats it."},
        {"small.en", 488'000'000, "English only. Fast, noticeably more mistakes."},
        {"base.en", 148'000'000, "English only. Very fast, rough."},
        {"tiny.en", 78'000'000, "English only. For smoke tests, not for reading."},
    };
    return models;
}

std::optional<WhisperModelInfo> info(std::string_view fileName) {
    for (const auto& model : all()) {
        if (model.fileName() == fileName) return model;
    }
    return std::nullopt;
}

// "ggml-tiny.en.bin" gives "tiny.en"; a name with neither part comes back unchanged.
std::string displayName(std::string_view fileName) {
    if (fileName.starts_with("ggml-")) fileName.remove_prefix(5);
    if (fileName.ends_with(".bin")) fileName.remove_suffix(4);
    return std::string(fileName);
}

}  // namespace WhisperModelCatalog

}  // namespace velmarin

// Mixes in the same three fields that operator== compares, so equal entries have equal hashes.
std::size_t std::hash<velmarin::WhisperModelInfo>::operator()(const velmarin::WhisperModelInfo& info) const noexcept {
    std::size_t seed = std::hash<std::string>{}(info.name);
    seed = velmarin::combine(seed, std::hash<std::int64_t>{}(info.approximateBytes));
    return velmarin::combine(seed, std::hash<std::string>{}(info.note));
}

std::size_t std::hash<velmarin::InstalledWhisperModel>::operator()(
    const velmarin::InstalledWhisperModel& model) const noexcept {
    std::size_t seed = std::hash<std::string>{}(model.fileName);
    seed = velmarin::combine(seed, std::hash<std::string>{}(model.url.string()));
    return velmarin::combine(seed, std::hash<std::int64_t>{}(model.bytes));
}
