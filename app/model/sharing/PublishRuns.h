#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>

#include <QObject>

#include "model/LibraryController.h"
#include "model/ModelRequests.h"
#include "model/sharing/SharingController.h"
#include "platform/BackgroundWork.h"
#include "support/HttpClient.h"
#include "support/KeychainSecrets.h"
#include "support/UserDefaults.h"

namespace velmarin::app {

// Sends one podcast's package to one of the user's own sites: greets the
// site, settles an earlier submission, compares the podcast with the site's
// ledger and uploads only when something changed (only the changed episodes
// where the site allows it). Each run is an operation of the podcast's
// lifetime, so closing the podcast cancels it. Its progress is the key's
// stage in the sharing state. Main thread only.
class PublishRuns : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        LibraryController& library;
        SharingController& sharing;
        BackgroundWork& work;
        std::shared_ptr<UserDefaults> defaults;
        KeychainBackend keychain;
        std::shared_ptr<const HttpClient> http;
        std::function<void(const std::string&)> trace;  // empty: no trace
    };

    explicit PublishRuns(Dependencies dependencies, QObject* parent = nullptr);

    // Starts a run unless one runs for the pair. `everything` sends every
    // episode even when nothing changed; `quietly` puts the earlier stage back
    // when there is nothing to send.
    void publish(const Uuid& podcast, const Uuid& target, bool everything, bool quietly);
    void cancelPublish(const Uuid& podcast, const Uuid& target);
    // Cancels every run to the target.
    void cancelRuns(const Uuid& target);
    // Deletes what was recorded as published to the target, in every podcast
    // of the library, each inside its podcast's lifetime; returns at once.
    void removeLedgers(const Uuid& target);
    bool isRunning(const PublishKey& key) const { return runs_.contains(key); }

signals:
    // A run's task ended (sent, up to date, failed or cancelled).
    void runEnded();

private:
    struct Run {
        std::uint64_t id = 0;
        std::stop_source stop;
    };
    struct Outcome;

    // A stage change sent from the run's thread; dropped once the run is over.
    void setStageFromRun(const PublishKey& key, std::uint64_t run, std::function<bool(const PublishStage*)> when,
                         PublishStage stage);
    void finish(const PublishKey& key, std::uint64_t run, const std::string& targetName,
                std::optional<PublishStage> previous, bool quietly, WorkResult<Outcome> result);
    void setStage(const PublishKey& key, std::optional<PublishStage> stage);
    void trace(const std::string& line) const;

    LibraryController& library_;
    SharingController& sharing_;
    BackgroundWork& work_;
    std::shared_ptr<UserDefaults> defaults_;
    KeychainBackend keychain_;
    std::shared_ptr<const HttpClient> http_;
    std::function<void(const std::string&)> trace_;
    std::map<PublishKey, Run> runs_;
    std::uint64_t nextRun_ = 1;
};

}  // namespace velmarin::app
