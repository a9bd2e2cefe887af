#pragma once

// A loopback model hub that publishes the public speaker-model repository:
// its revision record, tree pages with sizes and SHA-256s, and the files
// under /resolve/. Header only; users link the speech library.

#include "kit/LoopbackServer.h"
#include "speech/models/HFClient.h"
#include "speech/models/ModelInstaller.h"
#include "speech/models/ModelRegistry.h"
#include "speech/runtime/SpeakerModelConverter.h"
#include "speech/tools/RandomModelFolder.h"
#include "support/CancellationError.h"
#include "support/JsonFile.h"
#include "support/Sha256.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmarin::testkit {

class SpeakerSourceHub {
public:
    static constexpr const char* repo = "pyannote/speaker-diarization-community-1";
    static constexpr const char* commit = "0123456789abcdef0123456789abcdef01234567";

    // The four files with small stand-in contents; `variant` changes them all.
    static std::map<std::string, std::string> sourceFiles(char variant = 'a') {
        return {{SpeakerModelSources::segmentation, std::string(3000, variant)},
                {SpeakerModelSources::embedding, std::string(9000, static_cast<char>(variant + 1))},
                {SpeakerModelSources::transform, std::string(700, static_cast<char>(variant + 2))},
                {SpeakerModelSources::plda, std::string(500, static_cast<char>(variant + 3))}};
    }

    SpeakerSourceHub() {
        for (const char* name : {"HF_TOKEN", "HUGGING_FACE_HUB_TOKEN", "HUGGINGFACEHUB_API_TOKEN"}) {
            if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
            ::unsetenv(name);
        }
        HFClient::setUserToken(std::nullopt);
        ModelRegistry::setBaseURL(server.url(""));
        publish(sourceFiles());
    }
    ~SpeakerSourceHub() {
        ModelRegistry::setBaseURL(std::nullopt);
        ModelRegistry::setRevisionOverrides({});
        HFClient::setOfflineMode(false);
        HFClient::setUserToken(std::nullopt);
        ModelInstaller::setConverter(nullptr);
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    }
    SpeakerSourceHub(const SpeakerSourceHub&) = delete;
    SpeakerSourceHub& operator=(const SpeakerSourceHub&) = delete;

    // Serves these files (the listing names `listedSha` where given, else each file's own hash).
    void publish(const std::map<std::string, std::string>& files,
                 const std::map<std::string, std::string>& listedSha = {}) {
        server.route("GET", std::string("/api/models/") + repo + "/revision/main", [this](const auto& request) {
            if (const int status = refusal(request))
                return LoopbackServer::Response::text("{\"error\":\"gated\"}", status, "application/json");
            return LoopbackServer::Response::text(nlohmann::json{{"id", repo}, {"sha", commit}}.dump(), 200,
                                                  "application/json");
        });
        std::map<std::string, nlohmann::json> pages{{"", nlohmann::json::array()}};
        for (const auto& [path, bytes] : files) {
            const std::string folder = path.substr(0, path.find('/'));
            if (!pages.count(folder)) {
                pages[""].push_back({{"type", "directory"}, {"path", folder}});
                pages[folder] = nlohmann::json::array();
            }
            const auto listed = listedSha.find(path);
            const std::string sha = listed != listedSha.end() ? listed->second : sha256Hex(bytes);
            pages[folder].push_back({{"type", "file"},
                                     {"path", path},
                                     {"size", bytes.size()},
                                     {"lfs", {{"oid", sha}, {"size", bytes.size()}}}});
            server.route("GET", std::string("/") + repo + "/resolve/" + commit + "/" + path,
                         [this, bytes, path](const LoopbackServer::Request& request) {
                             if (fileStatus_) return LoopbackServer::Response::text("denied", fileStatus_);
                             if (const int status = refusal(request))
                                 return LoopbackServer::Response::text("denied", status);
                             if (redirectFiles_)
                                 return LoopbackServer::Response::redirect(
                                     "http://localhost:" + std::to_string(server.port()) + "/cdn/" + path);
                             LoopbackServer::Response response;
                             response.headers.emplace_back("ETag", "\"e\"");
                             response.chunks = {bytes.substr(0, bytes.size() / 2), bytes.substr(bytes.size() / 2)};
                             return response;
                         });
            server.route("GET", "/cdn/" + path, [bytes](const LoopbackServer::Request&) {
                LoopbackServer::Response response;
                response.chunks = {bytes};
                return response;
            });
        }
        for (const auto& [folder, entries] : pages) {
            server.serve(std::string("/api/models/") + repo + "/tree/" + commit + (folder.empty() ? "" : "/" + folder),
                         LoopbackServer::Response::text(entries.dump(), 200, "application/json"));
        }
    }

    // Every request answers this status (401, 403) from now on; 0: normal again.
    void deny(int status) {
        denied_ = status;
        fileStatus_ = status;
    }
    void denyFiles(int status) { fileStatus_ = status; }
    // Like the real gated repository: 401 without this bearer token, 403 with another one.
    void requireToken(std::optional<std::string> token) {
        std::lock_guard lock(mutex_);
        requiredToken_ = std::move(token);
    }
    // Files come from another host (the same server under the name "localhost").
    void redirectFiles(bool on) { redirectFiles_ = on; }

    std::size_t fileRequests() const { return server.requests("GET", std::string("/") + repo + "/resolve/").size(); }

private:
    int refusal(const LoopbackServer::Request& request) {
        if (denied_) return denied_;
        std::lock_guard lock(mutex_);
        if (!requiredToken_) return 0;
        const auto sent = request.header("authorization");
        if (!sent) return 401;
        return *sent == "Bearer " + *requiredToken_ ? 0 : 403;
    }

    std::mutex mutex_;
    std::optional<std::string> requiredToken_;
    std::atomic<int> denied_{0};
    std::atomic<int> fileStatus_{0};
    std::atomic<bool> redirectFiles_{false};
    std::vector<std::pair<std::string, std::string>> saved_;

public:
    // Last, so it stops serving before what its handlers read is gone.
    LoopbackServer server;
};

// Stands in for the real converter where a test checks fetching, staging and
// swapping: it requires the four files and writes tiny random models seeded
// by the first byte of the segmentation file, so other sources give other models.
inline void randomConversion(const std::filesystem::path& source, const std::filesystem::path& destination,
                             std::stop_token stop) {
    if (stop.stop_requested()) throw CancellationError();
    for (const char* name : {SpeakerModelSources::segmentation, SpeakerModelSources::embedding,
                             SpeakerModelSources::transform, SpeakerModelSources::plda})
        if (!std::filesystem::is_regular_file(source / name))
            throw ModelConversionError(std::string("missing ") + name);
    const std::string head = readFile(source / SpeakerModelSources::segmentation).substr(0, 1);
    RandomModelFolder::write(destination, RandomModelFolder::Size::tiny,
                             static_cast<std::uint64_t>(static_cast<unsigned char>(head.empty() ? 0 : head[0])));
}

}  // namespace velmarin::testkit
