#pragma once

#include <cstdint>
#include <filesystem>

namespace velmarin::RandomModelFolder {

// Development only: model files with random weights so that the engine runs
// end to end without trained models. The application never offers these.
enum class Size {
    tiny,  // a few kilobytes per model, short windows: for tests
    full,  // production shapes: for benchmarks
};

// Writes the four model files and "plda-parameters.json" into `folder`
// (created when missing). The same seed gives the same files.
void write(const std::filesystem::path& folder, Size size, std::uint64_t seed = 1);

// Writes the revision marker the store expects, with the files' SHA-256 as an
// install records them, so that the folder counts as installed and loads
// without a download.
void markInstalled(const std::filesystem::path& folder);

// Writes them where the engine looks under a models folder: the diarizer
// repository's folder, marked with the revision the store expects, so that
// loading finds them without a download. Returns that folder.
std::filesystem::path install(const std::filesystem::path& modelsDirectory, Size size, std::uint64_t seed = 1);

}  // namespace velmarin::RandomModelFolder
