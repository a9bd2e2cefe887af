#include "speech/models/ModelNames.h"

namespace velmarin::ModelNames {

const std::set<std::string>& OfflineDiarizer::requiredModels() {
    static const std::set<std::string> names{std::string(segmentationFile), std::string(fbankFile),
                                             std::string(embeddingFile), std::string(pldaRhoFile),
                                             std::string(pldaParameters)};
    return names;
}

std::set<std::string> getRequiredModelNames(const Repo& repo, const std::optional<std::string>& variant) {
    if (repo == Repo::diarizer && variant == "offline") return OfflineDiarizer::requiredModels();
    return {};
}

}  // namespace velmarin::ModelNames
