/*
 * Builds the preset option sets for an export and derives the package's format version from
 * whichever options are set.
 */
#include "packages/PackageOptions.h"

#include <utility>

#include "packages/PackageManifest.h"

namespace velmarin {

// Utterances and onlyStems keep their defaults, so this preset stays at format 1.
PackageOptions PackageOptions::everything() {
    PackageOptions options;
    options.includeTranscripts = true;
    options.includeSpeakerData = true;
    options.includePromptOverride = true;
    return options;
}

PackageOptions PackageOptions::publishing(bool transcripts, bool utterances,
                                          std::optional<std::set<std::string>> onlyStems) {
    PackageOptions options;
    options.includeTranscripts = transcripts;
    options.includeUtterances = utterances;
    options.onlyStems = std::move(onlyStems);
    return options;
}

// Other options leave the version alone: publishing(true, false) gives 1, publishing(false, true)
// gives 2.
std::int64_t PackageOptions::formatVersion() const {
    return includeUtterances || onlyStems ? PackageManifest::currentVersion : PackageManifest::plainVersion;
}

}  // namespace velmarin
