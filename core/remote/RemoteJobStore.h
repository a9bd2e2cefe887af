#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "remote/RemoteJobManifest.h"
#include "remote/RemoteJobStatus.h"
#include "support/Uuid.h"

namespace velmarin {

// The job folders below a worker's jobs root: "<root>/<JOB-ID>/" holding
// "manifest.json", "status.json", the inputs and the outputs. No state of its
// own; only the job node calls it, from one thread at a time.
namespace RemoteJobStore {

inline constexpr std::string_view manifestFile = "manifest.json";
inline constexpr std::string_view statusFile = "status.json";

// The root and the id's upper-case text; touches nothing.
std::filesystem::path folder(const Uuid& id, const std::filesystem::path& jobsRoot);

// Creates the folder with its parents, then replaces "manifest.json"
// atomically. Throws the file system's or the JSON writer's error.
void writeManifest(const RemoteJobManifest& manifest, const std::filesystem::path& folder);
// Replaces "status.json" atomically; a missing folder is not made and fails
// (std::filesystem::filesystem_error).
void writeStatus(const RemoteJobStatus& status, const std::filesystem::path& folder);

// None when the file is missing, unreadable or not a valid record.
std::optional<RemoteJobStatus> readStatus(const std::filesystem::path& folder);
std::optional<RemoteJobManifest> readManifest(const std::filesystem::path& folder);

struct SurveyedJob {
    std::filesystem::path folder;
    RemoteJobStatus status;
};

// The job folders with a readable status, in listing order. A folder without
// one is removed (failures ignored); anything that is not a folder (a link
// included) is left alone and not reported. A missing root gives none.
std::vector<SurveyedJob> survey(const std::filesystem::path& jobsRoot);

}  // namespace RemoteJobStore
}  // namespace velmarin
