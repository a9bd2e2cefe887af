/*
 * Ties the file names of the offline diarizer to the architecture names its runtime model classes
 * declare, and those names to wording for people. The two lookups chain: a file name gives an
 * architecture, and the architecture gives the words.
 */
#include "speech/models/ModelNames.h"

#include "speech/runtime/EmbeddingModel.h"
#include "speech/runtime/FbankModel.h"
#include "speech/runtime/PldaRhoModel.h"
#include "speech/runtime/SegmentationModel.h"

namespace velmarin::ModelNames {

const std::set<std::string>& OfflineDiarizer::requiredModels() {
    // The set is built on the first call, which the language makes thread-safe, and lives until
    // exit, so callers may keep the reference.
    static const std::set<std::string> names{std::string(segmentationFile), std::string(fbankFile),
                                             std::string(embeddingFile), std::string(pldaRhoFile),
                                             std::string(pldaParameters)};
    return names;
}

std::string_view OfflineDiarizer::expectedArchitecture(std::string_view fileName) {
    if (fileName == segmentationFile) return SegmentationModel::architectureName;
    if (fileName == fbankFile) return FbankModel::architectureName;
    if (fileName == embeddingFile) return EmbeddingModel::architectureName;
    if (fileName == pldaRhoFile) return PldaRhoModel::architectureName;
    // The parameters file is JSON and has no architecture, so it lands here too.
    return {};
}

std::string OfflineDiarizer::modelWords(std::string_view architecture) {
    if (architecture == SegmentationModel::architectureName) return "the speaker-segmentation model";
    if (architecture == FbankModel::architectureName) return "the audio-features model";
    if (architecture == EmbeddingModel::architectureName) return "the voice-embedding model";
    if (architecture == PldaRhoModel::architectureName) return "the speaker-comparison model";
    return "a model of another kind";
}

std::set<std::string> getRequiredModelNames(const Repo& repo, const std::optional<std::string>& variant) {
    // An absent variant compares unequal to "offline", so it needs no check of its own.
    if (repo == Repo::diarizer && variant == "offline") return OfflineDiarizer::requiredModels();
    return {};
}

}  // namespace velmarin::ModelNames
