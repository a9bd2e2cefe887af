#pragma once

#include "speech/models/DownloadConfig.h"
#include "speech/models/DownloadProgress.h"
#include "speech/models/HFClient.h"
#include "speech/models/Repo.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace velmarin::ModelHub {

// (path, is a folder) → whether the listing enters or keeps it.
using IncludeRule = std::function<bool(const std::string& path, bool isDirectory)>;

// Fetches one repository into <to>/<folderName>, one file at a time in listing
// order: lists what the required names (and `additionalModelNames`) need,
// prepares the folder for the revision, has the file downloader make each file
// present, then checks that every required name is there. Blocks the calling
// thread. Throws ModelDownloadError::networkDisabled (offline, nothing touched),
// ModelDownloadError::modelNotFound (a required name still missing, the first in
// ascending order), ModelDownloadError::invalidResponse (a listed path that would
// land outside the repository folder), and passes on the listing's, the
// folder preparation's and the file downloader's errors unchanged.
// `configuration` null: HFClient::session().
void download(const Repo& repo, const std::filesystem::path& to, const std::optional<std::string>& variant,
              const std::set<std::string>& additionalModelNames, const DownloadConfig& config,
              const DownloadProgressHandler& progressHandler, const HubSession* configuration = nullptr,
              std::stop_token stop = {});

// The rule of the main listing: required bundles and files (each pattern is a
// required name, under the sub-path when there is one, followed by "/"), the
// folders that lead to them, and small descriptive files beside them.
IncludeRule repoIncludeRule(const std::optional<std::string>& subPath, const std::vector<std::string>& patterns);

} // namespace velmarin::ModelHub
