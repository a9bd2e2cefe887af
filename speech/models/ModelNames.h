#pragma once

#include "speech/models/Repo.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace velmarin::ModelNames {

// File names of the offline diarization engine, relative to its repository
// folder. Each model is one GGUF file.
namespace OfflineDiarizer {
inline constexpr std::string_view segmentation = "Segmentation";
inline constexpr std::string_view fbank = "FBank";
inline constexpr std::string_view embedding = "Embedding";
inline constexpr std::string_view pldaRho = "PldaRho";
inline constexpr std::string_view segmentationFile = "Segmentation.gguf";
inline constexpr std::string_view segmentationPath = segmentationFile;
inline constexpr std::string_view fbankFile = "FBank.gguf";
inline constexpr std::string_view fbankPath = fbankFile;
inline constexpr std::string_view embeddingFile = "Embedding.gguf";
inline constexpr std::string_view embeddingPath = embeddingFile;
inline constexpr std::string_view pldaRhoFile = "PldaRho.gguf";
inline constexpr std::string_view pldaRhoPath = pldaRhoFile;
inline constexpr std::string_view pldaParameters = "plda-parameters.json";

// Everything the diarizer's folder must hold. Built once, shared.
const std::set<std::string>& requiredModels();
// The architecture a model file of that name declares; empty for any other name.
std::string_view expectedArchitecture(std::string_view fileName);
// What a person calls the model of that architecture ("the speaker-comparison
// model"); "a model of another kind" for one this program doesn't run.
std::string modelWords(std::string_view architecture);
}  // namespace OfflineDiarizer

// The names that must be present in the repository's folder before it counts
// as complete. Only the diarizer with the variant "offline" (exactly) is
// known; any other repository or variant requires nothing by name.
std::set<std::string> getRequiredModelNames(const Repo& repo, const std::optional<std::string>& variant);

}  // namespace velmarin::ModelNames
