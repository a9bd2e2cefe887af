#pragma once

#include <optional>
#include <string>

#include "rules/LaunchArguments.h"

namespace velmarin::app {

// A share asked for on the command line: "--share" and its submitter, with
// "--share-without" naming what to leave out and "--share-note".
struct ScriptedShare {
    std::string submitter;
    bool includeTranscripts = true;
    bool includeSpeakerData = true;
    std::string note;

    bool operator==(const ScriptedShare&) const = default;

    // None without a submitter after "--share". What is left out is found by
    // plain, case-sensitive containment of "transcripts" and "speakers".
    static std::optional<ScriptedShare> of(const LaunchArguments& arguments);
};

// Whether "--publish" or "--publish-everything" asks for a publish run, and
// whether for everything; none when neither is given.
std::optional<bool> scriptedPublishEverything(const LaunchArguments& arguments);

}  // namespace velmarin::app
