#pragma once

// A model over a real library in a temporary folder, with the waits on a
// recording sleeper and a manual clock, the trace kept in memory, and small
// helpers to list episodes in a podcast's store.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AppTestKit.h"
#include "FakePlayerEngine.h"
#include "model/AppModel.h"
#include "support/InMemoryKeychain.h"
#include "support/TemporaryFolder.h"

namespace velmarin::app::testing {

// One episode to put in a store: published on day `day` of 2024 (none: undated),
// titled "Episode <key>" unless `untitled`, its audio at "https://example.com/<key>.mp3".
struct EpisodeSeed {
    std::string key;
    std::optional<int> day;
    bool enclosure = true;
    bool untitled = false;
};

// What an untitled episode of day `day` of 2024 goes by wherever its title shows.
std::string untitledName(int day);

// Counts the episodes it is asked to re-read.
class CountingTranscriptIndex final : public TranscriptIndex {
public:
    using TranscriptIndex::TranscriptIndex;
    void reload(std::string_view stem) override {
        std::scoped_lock lock(mutex);
        reloaded.emplace_back(stem);
    }
    std::vector<std::string> stems() const {
        std::scoped_lock lock(mutex);
        return reloaded;
    }
    mutable std::mutex mutex;
    std::vector<std::string> reloaded;
};

class ModelFixture : public ::testing::Test {
protected:
    ModelFixture() { application(); }
    ~ModelFixture() override;

    AppServices services();
    AppModel& model();
    // Makes the library fetch feeds for real (from a loopback server) instead
    // of failing every fetch; before the model is first made.
    void fetchFeedsForReal() { library_ = std::make_shared<PodcastLibrary>(libraryOptions()); }
    // A podcast in the library and in the model's list.
    LibraryEntry addPodcast(const std::string& title);
    std::shared_ptr<PodcastStore> store(const LibraryEntry& entry) { return library_->store(entry); }
    void addEpisodes(const LibraryEntry& entry, const std::vector<EpisodeSeed>& seeds);
    // Runs the main queue until `done` holds.
    void waitFor(const std::function<bool()>& done, std::source_location where = std::source_location::current()) {
        queue_->runUntil(done, where);
    }
    // Runs the held jobs on a thread of their own (they may ask the main
    // thread for things) while the main queue runs here.
    void runHeldJobs();
    // Runs an operation that takes a completion and waits for it.
    void await(const std::function<void(std::function<void()>)>& operation);
    std::vector<std::string> traced() const;
    std::vector<std::string> keysOf(const std::vector<PipelineJob>& jobs) const;
    // Every job of the pipeline, running first, then waiting, in order, once
    // no job is being offered to other computers.
    std::vector<std::string> queuedKeys(const EpisodePipeline& pipeline);
    // The titles the same jobs are shown by, sorted.
    std::vector<std::string> queuedTitles(const EpisodePipeline& pipeline);
    // Jobs of the pipelines with a dispatcher are offered to other computers
    // before they start here; the dispatcher answers from a thread of its own.
    // Runs the main queue until no job waits for that answer.
    void settlePlacements();
    std::filesystem::path analyzerFile(const LibraryEntry& entry) const {
        return entry.folder().root() / "analyzer.json";
    }
    // Settings that use a paid model, saved in the podcast's folder and read by the model.
    void usePaidModel(const LibraryEntry& entry, const std::string& model = "claude-test");
    // The model reads the podcast's "analyzer.json" again (off the GUI thread); waits until it has.
    void readSettings(const LibraryEntry& entry);
    // Runs the launch steps of these arguments (the program's name is put first)
    // until they end, appending what they log to `logged`.
    void runLaunchSteps(std::vector<std::string> arguments, std::vector<std::string>& logged);
    // A library in this test's folder.
    PodcastLibrary::Options libraryOptions() const;

    TemporaryFolder temp_{"velmarin-model-"};
    std::filesystem::path support_ = temp_.path() / "support";
    std::shared_ptr<PumpedMainQueue> queue_ = std::make_shared<PumpedMainQueue>();
    std::shared_ptr<UserDefaults> defaults_ = std::make_shared<UserDefaults>();
    // The program's arguments; set before the model is first made.
    std::vector<std::string> arguments_{"velmarin"};
    InMemoryKeychain keychain_;
    ManualClock clock_;
    std::shared_ptr<RecordingSleeper> sleeper_ = std::make_shared<RecordingSleeper>(&clock_);
    HeldWork jobThreads_;  // the pipelines' jobs wait here until a test runs them
    // Set before the model is first made: its background work runs behind this gate.
    std::unique_ptr<GatedWork> gatedWork_;
    std::shared_ptr<Diarizing> diarizer_;
    std::vector<std::filesystem::path> revealed_;
    std::string revealFailure_;  // what every reveal fails with; empty: they succeed
    mutable std::mutex traceMutex_;
    std::vector<std::string> trace_;
    std::shared_ptr<PodcastLibrary> library_;
    std::unique_ptr<AppModel> model_;
    // The model's player; owned by the model, made with it.
    FakePlayerEngine* engine_ = nullptr;
};

}  // namespace velmarin::app::testing
