#include "speech/models/ModelHub.h"

#include "ModelStoreTestSupport.h"
#include "SpeechLogCapture.h"
#include "kit/LoopbackServer.h"
#include "speech/models/DownloadConfig.h"
#include "speech/models/ModelCache.h"
#include "speech/models/ModelDownloadError.h"
#include "speech/runtime/ModelLoadError.h"
#include "speech/tools/RandomModelFolder.h"
#include "support/CancellationError.h"
#include "support/JsonFile.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <set>

namespace velmarin {
namespace {

namespace fs = std::filesystem;
using testing::ScopedHub;
using testkit::LoopbackServer;
using Response = LoopbackServer::Response;

// The repository's files as they are published, fetched by the generic download
// at a pinned revision (the diarizer itself installs through a conversion).
const std::string pinned = "df2625ac79a7ac6b65ad868fee6d80f320da4232";
const std::string repoPath = "pyannote/speaker-diarization-community-1";

// A repository on a loopback hub: tree pages for every folder, files under
// /resolve/. Files keep the order given, folders appear where their first file does.
class FakeHub {
public:
    FakeHub() : scope_(server.url("")) { ModelRegistry::setRevisionOverrides({{repoPath, pinned}}); }

    void publish(const std::vector<std::pair<std::string, std::string>>& files) {
        std::map<std::string, nlohmann::json> pages{{"", nlohmann::json::array()}};
        std::set<std::string> folders{""};
        for (const auto& [path, bytes] : files) {
            std::string parent;
            for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
                const std::string folder = path.substr(0, slash);
                if (folders.insert(folder).second) {
                    pages[parent].push_back({{"type", "directory"}, {"path", folder}});
                    pages[folder] = nlohmann::json::array();
                }
                parent = folder;
            }
            pages[parent].push_back({{"type", "file"}, {"path", path}, {"size", bytes.size()}});
            server.route("GET", "/" + repoPath + "/resolve/" + pinned + "/" + path,
                         [bytes](const LoopbackServer::Request&) {
                             Response response;
                             response.headers.emplace_back("ETag", "\"e\"");
                             response.chunks = {bytes};
                             return response;
                         });
        }
        for (const auto& [folder, entries] : pages) {
            const std::string route = "/api/models/" + repoPath + "/tree/" + pinned +
                                      (folder.empty() ? "" : "/" + folder);
            server.serve(route, Response::text(entries.dump(), 200, "application/json"));
        }
    }

    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& request : server.requests()) out.push_back(request.path);
        return out;
    }

    LoopbackServer server;

private:
    ScopedHub scope_;
};

// Thirteen files the diarizer needs (one of them empty), and two it does not.
std::vector<std::pair<std::string, std::string>> diarizerFiles() {
    return {
        {"README.md", "# models"},
        {"Segmentation.mlmodelc/coremldata.bin", std::string(40, 's')},
        {"Segmentation.mlmodelc/weights/weight.bin", std::string(300, 'w')},
        {"Segmentation.mlmodelc/metadata.json", "{}"},
        {"Segmentation.mlmodelc/model.mil", "program"},
        {"Segmentation.mlmodelc/analytics/coremldata.bin", ""},
        {"FBank.mlmodelc/coremldata.bin", std::string(10, 'f')},
        {"FBank.mlmodelc/weights/weight.bin", std::string(20, 'f')},
        {"Embedding.mlmodelc/coremldata.bin", std::string(10, 'e')},
        {"Embedding.mlmodelc/weights/weight.bin", std::string(200, 'e')},
        {"unrelated/other.bin", "never fetched"},
        {"PldaRho.mlmodelc/coremldata.bin", std::string(10, 'p')},
        {"PldaRho.mlmodelc/weights/weight.bin", std::string(30, 'p')},
        {"plda-parameters.json", "{\"plda\": []}"},
        {"config.json", "{}"},
    };
}

class ModelHubDownloadTest : public ::testing::Test {
protected:
    FakeHub hub;
    HubSession session = testing::testSession();
    TemporaryFolder temporary{"velmarin-hub-test-"};
    fs::path models = temporary.path() / "speaker-diarization-models";
    fs::path folder = models / "speaker-diarization";
    testing::SpeechLogCapture log;
    std::mutex mutex;
    std::vector<DownloadProgress> progress;

    // Asks by name for folder bundles rather than through the variant, so the
    // download's handling of bundles stays covered.
    void download(std::set<std::string> additional = {}) {
        additional.insert({"Segmentation.mlmodelc", "FBank.mlmodelc", "Embedding.mlmodelc", "PldaRho.mlmodelc",
                           "plda-parameters.json"});
        ModelHub::download(
            Repo::diarizer, models, std::nullopt, additional, DownloadConfig{},
            [this](const DownloadProgress& p) {
                std::lock_guard lock(mutex);
                progress.push_back(p);
            },
            &session);
    }
    std::vector<std::string> infos() const { return log.messages(LogLevel::info); }
};

TEST_F(ModelHubDownloadTest, FetchesWhatTheModelsNeedFileByFile) {
    hub.publish(diarizerFiles());
    download();

    EXPECT_EQ(readFile(folder / "Segmentation.mlmodelc" / "weights" / "weight.bin"), std::string(300, 'w'));
    EXPECT_EQ(fs::file_size(folder / "Segmentation.mlmodelc" / "analytics" / "coremldata.bin"), 0u);
    EXPECT_EQ(readFile(folder / "plda-parameters.json"), "{\"plda\": []}");
    EXPECT_EQ(readFile(folder / ".sonquill-revision"), pinned + "\n");
    EXPECT_FALSE(fs::exists(folder / "README.md"));
    EXPECT_FALSE(fs::exists(folder / "unrelated"));
    for (const auto& path : hub.paths()) {
        EXPECT_EQ(path.find("unrelated"), std::string::npos) << path;
    }

    const auto lines = infos();
    EXPECT_EQ(lines.front(), "Downloading speaker-diarization from HuggingFace...");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Found 13 files to download"), 1);
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Downloaded ", 0) == 0; }),
        3);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Downloaded 10/13 files"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Downloaded 13/13 files"), 1);
    EXPECT_EQ(lines.back(), "Downloaded all required models for speaker-diarization");

    ASSERT_GE(progress.size(), 13u);
    EXPECT_EQ(progress.front(), (DownloadProgress{0, DownloadPhase::listing()}));
    EXPECT_EQ(progress.back(), (DownloadProgress{0.5, DownloadPhase::downloading(13, 13)}));
    for (const auto& p : progress) {
        EXPECT_LE(p.fractionCompleted, 0.5);
    }
    // The empty file (the fifth) has no completion report of its own; the four
    // before it have one each, at the bytes fetched so far over all bytes.
    std::int64_t total = 0;
    std::vector<std::int64_t> fetchedAfter;
    for (const auto& [path, bytes] : diarizerFiles()) {
        if (path == "README.md" || path.rfind("unrelated/", 0) == 0) continue;
        total += static_cast<std::int64_t>(bytes.size());
        fetchedAfter.push_back(total);
    }
    ASSERT_EQ(fetchedAfter.size(), 13u);
    ASSERT_EQ(fetchedAfter[4], fetchedAfter[3]) << "the fifth file is no longer the empty one";
    const auto completionReported = [&](int completed) {
        const double fraction = 0.5 * static_cast<double>(fetchedAfter[static_cast<std::size_t>(completed - 1)]) /
                                static_cast<double>(total);
        return std::any_of(progress.begin(), progress.end(), [&](const DownloadProgress& p) {
            return p.phase == DownloadPhase::downloading(completed, 13) && p.fractionCompleted == fraction;
        });
    };
    for (int completed : {1, 2, 3, 4, 6, 13}) EXPECT_TRUE(completionReported(completed)) << completed;
    EXPECT_FALSE(completionReported(5));
}

TEST_F(ModelHubDownloadTest, AFolderThatHoldsEverythingCostsOneListing) {
    hub.publish(diarizerFiles());
    download();
    // A truncated file already in place counts as present.
    writeFileAtomically(folder / "FBank.mlmodelc" / "weights" / "weight.bin", "cut");
    const auto requestsBefore = hub.server.requests().size();
    progress.clear();
    const auto linesBefore = infos().size();

    download();
    const auto lines = infos();
    const std::vector<std::string> second(lines.begin() + static_cast<std::ptrdiff_t>(linesBefore), lines.end());
    EXPECT_EQ(second, (std::vector<std::string>{"Downloading speaker-diarization from HuggingFace...",
                                                "Found 13 files to download",
                                                "Downloaded all required models for speaker-diarization"}));
    EXPECT_EQ(progress, (std::vector<DownloadProgress>{{0, DownloadPhase::listing()}}));
    for (std::size_t i = requestsBefore; i < hub.server.requests().size(); ++i) {
        EXPECT_EQ(hub.server.requests()[i].path.find("/resolve/"), std::string::npos);
    }
    EXPECT_EQ(readFile(folder / "FBank.mlmodelc" / "weights" / "weight.bin"), "cut");
}

TEST_F(ModelHubDownloadTest, ARequiredNameTheHubLacksEndsTheDownload) {
    auto files = diarizerFiles();
    std::erase_if(files, [](const auto& file) { return file.first.rfind("PldaRho.mlmodelc/", 0) == 0; });
    hub.publish(files);
    try {
        download({"Extra.mlmodelc"});
        ADD_FAILURE() << "a download without every model succeeded";
    } catch (const ModelDownloadError& error) {
        EXPECT_EQ(error.kind(), ModelDownloadError::Kind::modelNotFound);
        EXPECT_EQ(error.path(), "Extra.mlmodelc");
    }
    // Everything listed was still fetched.
    EXPECT_TRUE(fs::exists(folder / "plda-parameters.json"));
    EXPECT_EQ(ModelCache::missingModels(folder, {"Extra.mlmodelc", "PldaRho.mlmodelc", "FBank.mlmodelc"}),
              (std::vector<std::string>{"Extra.mlmodelc", "PldaRho.mlmodelc"}));
}

TEST_F(ModelHubDownloadTest, OfflineModeTouchesNothing) {
    hub.publish(diarizerFiles());
    HFClient::setOfflineMode(true);
    try {
        download();
        ADD_FAILURE() << "downloaded offline";
    } catch (const ModelDownloadError& error) {
        EXPECT_STREQ(error.what(), "Sonquill offline mode: download(speaker-diarization) blocked");
    }
    EXPECT_TRUE(hub.server.requests().empty());
    EXPECT_FALSE(fs::exists(models));
    EXPECT_TRUE(progress.empty());
}

TEST_F(ModelHubDownloadTest, AFailedListingLeavesTheFolderAsItWas) {
    hub.server.serve("/api/models/" + repoPath + "/tree/" + pinned, Response::text("{}", 429, "application/json"));
    fs::create_directories(folder);
    writeFileAtomically(folder / "kept.bin", "x");
    EXPECT_THROW(download(), ModelDownloadError);
    EXPECT_EQ(readFile(folder / "kept.bin"), "x");
}

TEST(DownloadConfigDefaults, HoldTheDocumentedSettings) {
    const DownloadConfig config = DownloadConfig::defaults();
    const struct {
        const char* name;
        double actual;
        double expected;
    } cases[] = {
        {"timeout", config.timeout, 1800},
        {"minStallBytes", static_cast<double>(config.minStallBytes), 1048576},
        {"stallWindow", config.stallWindow, 120},
        {"maxConcurrentFiles", static_cast<double>(config.maxConcurrentFiles), 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.expected) << c.name;
    }
    EXPECT_EQ(DownloadConfig{}, config);
}

TEST(ModelHubIncludeRule, ListsRequiredBundlesAndFilesAndTheWayToThem) {
    const auto rootRule = ModelHub::repoIncludeRule(std::nullopt, {"Segmentation.mlmodelc/", "plda-parameters.json/"});
    const auto subRule = ModelHub::repoIncludeRule("v2", {"v2/Model.mlmodelc/", "v2/vocab.json/"});
    const auto openRule = ModelHub::repoIncludeRule(std::nullopt, {});
    const struct {
        const ModelHub::IncludeRule* rule;
        const char* path;
        bool isDirectory;
        bool included;
    } cases[] = {
        {&rootRule, "Segmentation.mlmodelc", true, true},
        {&rootRule, "Segmentation.mlmodelc/weights", true, true},
        {&rootRule, "Segmentation.mlmodelc/weights/weight.bin", false, true},
        {&rootRule, "Embedding.mlmodelc", true, false},
        {&rootRule, "Embedding.mlmodelc/coremldata.bin", false, false},
        {&rootRule, "plda-parameters.json", false, true},
        {&rootRule, "notes.txt", false, true},
        {&rootRule, "deep/config.json", false, true},
        {&rootRule, "README.md", false, false},
        {&rootRule, "Segmentation", true, false},
        {&subRule, "v2", true, true},
        {&subRule, "v2/anything", true, true},
        {&subRule, "v1", true, false},
        {&subRule, "v2/Model.mlmodelc", true, true},
        {&subRule, "v2/Other.mlmodelc", true, false},
        {&subRule, "v2/Model.mlmodelc/coremldata.bin", false, true},
        {&subRule, "v2/Other.mlmodelc/coremldata.bin", false, false},
        {&subRule, "v2/tokenizer.model", false, true},
        {&subRule, "v2/readme.md", false, false},
        {&subRule, "v1/config.json", false, false},
        {&openRule, "anything", true, true},
        {&openRule, "anything/at/all.md", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ((*c.rule)(c.path, c.isDirectory), c.included) << c.path << (c.isDirectory ? " (folder)" : "");
    }
}

}  // namespace
}  // namespace velmarin
