/*
 * Builds an AppModel over a temporary library and drives it from the test's own thread. The model
 * and its library are made on first use from the fixture's members, so a test sets those members
 * beforehand. Pipeline jobs are held until a test releases them, and their results come back
 * through the pumped main queue. Most helpers therefore start something and then run that queue
 * until a condition holds. Teardown goes the other way: jobs, model, background work, queue.
 */
#include "ModelTestFixture.h"

#include <atomic>
#include <cctype>
#include <thread>

#include "automation/LaunchRunner.h"
#include "feeds/ParsedFeed.h"
#include "platform/DateText.h"

namespace velmarin::app::testing {

namespace fs = std::filesystem;

ModelFixture::~ModelFixture() {
    if (model_) {
        // Held job threads end before the model that owns their pipelines.
        model_->pipelines().stopAll();
        while (jobThreads_.runOne()) {}
        // Whatever the drained jobs posted runs now, while the model it refers to still exists.
        queue_->runAll();
    }
    model_.reset();
    // Background work may still be using the library, which goes with the
    // members declared after the gate.
    gatedWork_.reset();
    // Closed after the model and the gated work are gone, as both may use the queue until then.
    queue_->close();
}

PodcastLibrary::Options ModelFixture::libraryOptions() const {
    PodcastLibrary::Options options;
    options.indexPath = support_ / "library.json";
    options.fixedRoot = temp_.path() / "podcasts";
    // Both variables point into the temporary folder, so paths taken from them stay out of the
    // real home folder.
    options.environment = {{"HOME", (temp_.path() / "home").string()}, {"VELMARIN_HOME", support_.string()}};
    return options;
}

void ModelFixture::runLaunchSteps(std::vector<std::string> arguments, std::vector<std::string>& logged) {
    arguments.insert(arguments.begin(), "velmarin");
    bool ended = false;
    LaunchRunner::run(
        model(), LaunchArguments(arguments), [&ended] { ended = true; },
        [&logged](const std::string& line) { logged.push_back(line); });
    // The callbacks hold references to the local flag and the caller's list, so this must not
    // return before the run has ended.
    waitFor([&] { return ended; });
}

AppServices ModelFixture::services() {
    // A library already made by fetchFeedsForReal() is kept. Otherwise this one is built, and its
    // fetches throw, so no feed is requested over the network.
    if (!library_) {
        auto options = libraryOptions();
        options.fetchFeed = [](const Url&, std::stop_token) -> PodcastLibrary::FetchedFeed {
            throw std::runtime_error("The feed server can't be reached.");
        };
        library_ = std::make_shared<PodcastLibrary>(std::move(options));
    }
    AppServices services;
    services.library = library_;
    services.defaults = defaults_;
    services.mainQueue = queue_;
    services.applicationSupport = support_;
    services.arguments = arguments_;
    services.keychain = keychain_.backend();
    services.http = std::make_shared<HttpClient>();
    services.diarizer = diarizer_;
    services.speakerModelsInstalled = [](const fs::path&) { return false; };
    services.startJobThreads = jobThreads_.starter();
    // With no gate set, startWork keeps the value AppServices gives it.
    if (gatedWork_) services.startWork = gatedWork_->starter();
    services.sleeper = sleeper_;
    services.downloads = temp_.path() / "home" / "Downloads";
    services.playerEngine = [this] {
        auto engine = std::make_unique<FakePlayerEngine>();
        // Only a borrowed pointer is kept; the returned unique_ptr owns the engine, so engine_ is
        // valid no longer than the player that receives it.
        engine_ = engine.get();
        return engine;
    };
    services.trace = [this](const std::string& line) {
        // The same mutex guards traced(), so a line may come from another thread while a test
        // reads.
        std::scoped_lock lock(traceMutex_);
        trace_.push_back(line);
    };
    services.reveal = [this](const fs::path& item, const RevealFailed& failed) {
        // The item is recorded before the failure is reported, so a test sees what was asked for
        // in both cases.
        revealed_.push_back(item);
        if (!revealFailure_.empty()) failed(revealFailure_);
    };
    return services;
}

AppModel& ModelFixture::model() {
    // The fixture's members are read at this moment; arguments or a gate set after the first call
    // have no effect on this model.
    if (!model_) model_ = std::make_unique<AppModel>(services());
    return *model_;
}

LibraryEntry ModelFixture::addPodcast(const std::string& title) {
    // Called for its side effect: services() creates library_, which is used directly below.
    model();
    ParsedFeed feed;
    feed.title = title;
    // A title with spaces or colons still makes a valid feed address.
    std::string name = title;
    // "My Show: Part 1" becomes "My-Show--Part-1". Titles that differ only in replaced characters
    // end up with the same address. The cast matters because isalnum is undefined for negative
    // char values.
    for (char& c : name)
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '-' && c != '.' && c != '_') c = '-';
    const auto entry = library_->add(feed, *Url::parse("https://example.com/" + name + ".xml"), std::nullopt,
                                     std::nullopt, false, false);
    // The entry was added behind the model's back, so its list is refreshed by hand.
    model().library().entries.set(library_->entries());
    return entry;
}

std::string untitledName(int day) {
    using namespace std::chrono;
    return "Episode of " + abbreviatedDate(std::optional(Instant(sys_days(year{2024} / January / day)))).toStdString();
}

void ModelFixture::addEpisodes(const LibraryEntry& entry, const std::vector<EpisodeSeed>& seeds) {
    std::vector<ParsedEpisode> items;
    // A seed with key "a" and day 3 becomes guid "a", title "Episode a", dated 3 January 2024,
    // with audio a.mp3. Leaving out the day or the enclosure leaves that field unset.
    for (const auto& seed : seeds) {
        ParsedEpisode item;
        item.guid = seed.key;
        if (!seed.untitled) item.title = "Episode " + seed.key;
        if (seed.day) {
            using namespace std::chrono;
            item.publishedAt = Instant(sys_days(year{2024} / January / *seed.day));
        }
        if (seed.enclosure) item.enclosureURL = Url::parse("https://example.com/" + seed.key + ".mp3");
        items.push_back(item);
    }
    store(entry)->insertMissingEpisodes(items);
}

void ModelFixture::runHeldJobs() {
    // A job that ends lets the next one be offered to other computers before it starts here.
    do {
        settlePlacements();
        std::atomic<bool> finished{false};
        std::thread jobs([&] {
            while (jobThreads_.runOne()) {}
            // Set before the empty post: the post wakes the waiting queue, which then finds the
            // flag already true. It is atomic because two threads touch it.
            finished = true;
            queue_->post([] {});
        });
        waitFor([&] { return finished.load(); });
        jobs.join();
        settlePlacements();
    } while (jobThreads_.waiting() > 0);
}

void ModelFixture::settlePlacements() {
    if (!model_) return;
    const auto placing = [this] {
        for (const auto& pipeline : model_->pipelines().pipelines())
            if (!pipeline->placingJobs().empty()) return true;
        return false;
    };
    // Running the queue can put another job on offer, so the check repeats until a full pass
    // leaves none.
    do {
        waitFor([&] { return !placing(); });
        queue_->runAll();
    } while (placing());
}

void ModelFixture::await(const std::function<void(std::function<void()>)>& operation) {
    // A plain bool, so the operation must call its completion on the thread that runs the queue,
    // not on a worker.
    bool ended = false;
    operation([&ended] { ended = true; });
    waitFor([&] { return ended; });
}

std::vector<std::string> ModelFixture::traced() const {
    std::scoped_lock lock(traceMutex_);
    return trace_;
}

std::vector<std::string> ModelFixture::keysOf(const std::vector<PipelineJob>& jobs) const {
    std::vector<std::string> keys;
    for (const auto& job : jobs) keys.push_back(job.key);
    return keys;
}

std::vector<std::string> ModelFixture::queuedKeys(const EpisodePipeline& pipeline) {
    settlePlacements();
    auto keys = keysOf(pipeline.runningJobs());
    for (const auto& job : pipeline.pending()) keys.push_back(job.key);
    return keys;
}

std::vector<std::string> ModelFixture::queuedTitles(const EpisodePipeline& pipeline) {
    settlePlacements();
    std::vector<std::string> titles;
    for (const auto& job : pipeline.runningJobs()) titles.push_back(job.title);
    for (const auto& job : pipeline.pending()) titles.push_back(job.title);
    // Sorting makes the result independent of which jobs happen to be running already.
    std::sort(titles.begin(), titles.end());
    return titles;
}

void ModelFixture::usePaidModel(const LibraryEntry& entry, const std::string& modelName) {
    auto config = AnalyzerConfig::standard(entry.title);
    config.provider = LLMProviderKind::anthropic;
    config.model = modelName;
    // The file has to be on disk before readSettings() makes the model load it.
    config.save(analyzerFile(entry));
    readSettings(entry);
}

void ModelFixture::readSettings(const LibraryEntry& entry) {
    auto& analysis = model().analysis();
    // The old settings go first. The wait only looks for an entry with this id, so a leftover one
    // would end it before the new file was read.
    analysis.dropSettings(entry.id);
    waitFor([&] { return analysis.analyzerConfigs->contains(entry.id); });
}

}  // namespace velmarin::app::testing
