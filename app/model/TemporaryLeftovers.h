#pragma once

#include <chrono>
#include <filesystem>

namespace velmarin::app {

// Removes at start what a crash or a kill of this or an earlier run left in
// the temporary folder: downloads cut short, the audio fetched only to be
// transcribed, the packages made to share and the working folders of package
// exports and imports. Anything another running Velmarin still uses stays
// (see StaleTemporaries). Returns how many went.
int removeTemporaryLeftovers(const std::filesystem::path& folder, std::chrono::system_clock::time_point now);

}  // namespace velmarin::app
