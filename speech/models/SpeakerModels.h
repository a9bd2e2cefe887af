#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velmarin::SpeakerModels {

// Shown before the models are downloaded: the four published files the
// models are converted from (5.9 MB, 26.6 MB and two small PLDA files).
inline constexpr std::int64_t approximateBytes = 33'000'000;

// The folder itself when the four model files and the PLDA parameters stand
// directly in it, else the first direct subfolder (by name) that holds them.
// Never throws: an unreadable folder holds nothing.
std::optional<std::filesystem::path> bundleDirectory(const std::filesystem::path& folder);
// What the engine loads without installing: the five names directly in the
// folder, marked with the revision the model store expects, each file opening
// as what its name says (header and size, not a full load). A bundle below
// it, or one without its marker, is not loaded and so not installed. Never throws.
bool isInstalled(const std::filesystem::path& folder);
// What is wrong with a folder that holds some of the models but is not
// installed, in words for people; none when installed or empty. Never throws.
std::optional<std::string> problem(const std::filesystem::path& folder);
// What the files directly in the folder hold: their names, sizes and SHA-256,
// equal from one call to the next while none of them is written, added or
// removed (other folders beside or below don't count). Reads every byte of
// them. Never throws: what can't be read counts as such.
std::string filesFingerprint(const std::filesystem::path& folder);
// Bytes of all regular files anywhere below the folder; 0 when it is missing.
std::int64_t sizeOnDisk(const std::filesystem::path& folder);
// Deletes the folder when it exists. Throws std::filesystem::filesystem_error.
void remove(const std::filesystem::path& folder);

}  // namespace velmarin::SpeakerModels
