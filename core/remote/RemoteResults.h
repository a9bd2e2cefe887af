#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "remote/RemoteJobManifest.h"
#include "remote/RemoteJobStatus.h"
#include "support/IsoDate.h"

namespace velmarin {

// The sending computer's checks of what a worker returns: statuses must be of
// the job and attempt sent, a finished job may list only the files its kind
// produces, and each file must be a bounded regular file about the episode
// sent. Pure functions; nothing is changed. Failures are
// RemoteClientError::invalidResult.
namespace RemoteResults {

// The largest result file accepted (128 MiB).
inline constexpr std::int64_t maximumFileBytes = 134'217'728;

// Every result file name a job can produce.
const std::set<std::string>& allNames();

// The status is of the manifest's job and kind and, when given, of the
// attempt accepted at that time.
void checkIdentity(const RemoteJobStatus& status, const RemoteJobManifest& manifest,
                   const std::optional<TimePoint>& acceptedAt);

// The outputs of a succeeded job, in ascending order, when they are exactly
// what its kind may produce.
std::vector<std::string> names(const RemoteJobManifest& manifest, const RemoteJobStatus& status);

// Each downloaded file in `folder`, named by its result name, is a regular file
// of at most 128 MiB whose record is about the manifest's episode. Read and
// decoding errors pass through.
void validate(const std::filesystem::path& folder, const RemoteJobManifest& manifest, const RemoteJobStatus& status);

}  // namespace RemoteResults
}  // namespace velmarin
