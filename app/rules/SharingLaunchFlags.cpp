/*
 * Reads the command line switches that start a share or a publish run without the sheets.
 */
#include "rules/SharingLaunchFlags.h"

namespace velmarin::app {

std::optional<ScriptedShare> ScriptedShare::of(const LaunchArguments& arguments) {
    auto submitter = arguments.value("--share");
    if (!submitter) return std::nullopt;
    // A missing switch becomes empty text, which contains neither word, so transcripts and speaker
    // data both stay included.
    const auto without = arguments.value("--share-without").value_or("");
    return ScriptedShare{.submitter = std::move(*submitter),
                         .includeTranscripts = without.find("transcripts") == std::string::npos,
                         .includeSpeakerData = without.find("speakers") == std::string::npos,
                         .note = arguments.value("--share-note").value_or("")};
}

std::optional<bool> scriptedPublishEverything(const LaunchArguments& arguments) {
    // Tested first, so it wins when both switches are given.
    if (arguments.has("--publish-everything")) return true;
    if (arguments.has("--publish")) return false;
    return std::nullopt;
}

}  // namespace velmarin::app
