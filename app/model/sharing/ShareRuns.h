#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include <QObject>

#include "model/LibraryController.h"
#include "model/ModelRequests.h"
#include "model/sharing/SharingController.h"
#include "packages/PackageManifest.h"
#include "packages/PackageOptions.h"
#include "platform/BackgroundWork.h"
#include "sharing/ExchangeClient.h"
#include "support/FileDescriptor.h"
#include "support/HttpClient.h"
#include "support/KeychainSecrets.h"
#include "support/UserDefaults.h"

namespace velmarin::app {

// Sends one podcast's package to the sharing site for review. A package is
// written once per podcast and choice of contents and held until it has gone,
// so a retry sends only what the site lacks. At most one share per podcast;
// its progress and outcome are the podcast's entry in the sharing state's
// shares. Each share is an operation of the podcast's lifetime, so closing
// the podcast cancels it. Main thread only.
class ShareRuns : public QObject {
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
        // Where a package the site found too large is kept; empty: the desktop's Downloads folder.
        std::filesystem::path downloads;
    };

    // The package prepared for a podcast and not sent yet.
    struct Outgoing {
        std::filesystem::path folder;                // a private "velmarin-share-" folder in the temporary folder
        std::filesystem::path zip;                   // the archive inside it
        std::shared_ptr<const FileDescriptor> lock;  // holds the folder against start-up sweeps
        PackageManifest manifest;
        PackageOptions options;                 // as the share asked for them, without artwork
        std::optional<std::string> submission;  // once the site announced it
    };

    static constexpr std::string_view submissionsKey = "exchangeSubmissions";

    explicit ShareRuns(Dependencies dependencies, QObject* parent = nullptr);
    ~ShareRuns() override;

    // Returns at once: sets the stage and starts the share, unless one runs
    // for the podcast or the podcast is unknown. Without a token the stage
    // fails at once and nothing is written.
    void share(const Uuid& podcast, bool includeTranscripts, bool includeSpeakerData, std::string submitter,
               std::string note);
    void cancelShare(const Uuid& podcast);
    // Asks the site how the podcast's last submission stands; `done` is called
    // on the main thread when the answer is in (or it gave up, silently).
    void refreshShare(const Uuid& podcast, std::function<void()> done = {});
    bool isRunning(const Uuid& podcast) const { return runs_.contains(podcast); }

    const Outgoing* outgoing(const Uuid& podcast) const;
    // Moves the held archive to the Downloads folder under a free name; none
    // when nothing is held or the move failed.
    std::optional<std::filesystem::path> keepOutgoing(const Uuid& podcast);
    // Forgets the held package and deletes its folder.
    void discardOutgoing(const Uuid& podcast);

    // The id of the podcast's last submission, from "exchangeSubmissions";
    // none when that is not a dictionary of texts.
    static std::optional<std::string> lastSubmission(const UserDefaults& defaults, const Uuid& podcast);
    static void remember(UserDefaults& defaults, const std::string& submission, const Uuid& podcast);
    // The first name in `folder` nobody uses: `name` itself, then its stem
    // (without ".velmarin.zip") with " 2", " 3"… and ".velmarin.zip".
    static std::filesystem::path freeName(const std::filesystem::path& folder, const std::string& name);
    // Deletes the package folders that a crash or a kill left in `folder`
    // (see StaleTemporaries). Returns how many went.
    static int removeStaleFolders(const std::filesystem::path& folder, std::chrono::system_clock::time_point now);
    // The options a share of these choices asks for.
    static PackageOptions shareOptions(bool includeTranscripts, bool includeSpeakerData);

signals:
    // A share's task ended (sent, failed or cancelled).
    void shareEnded();
    // A refresh ended, with or without a change.
    void refreshEnded();

private:
    struct Run {
        std::uint64_t id = 0;
        std::stop_source stop;
    };

    void setStage(const Uuid& podcast, std::optional<ShareStage> stage);
    const ShareStage* stage(const Uuid& podcast) const;
    bool running(const Uuid& podcast) const;
    void fromRun(const Uuid& podcast, std::uint64_t run, const std::function<void()>& change);
    void hold(const Uuid& podcast, Outgoing package);
    void reported(const Uuid& podcast, std::uint64_t run, const std::filesystem::path& zip,
                  const SubmissionProgress& progress);
    void finish(const Uuid& podcast, std::uint64_t run, std::optional<WorkResult<SubmissionStanding>> result);
    void dropGone();
    void trace(const std::string& line) const;
    std::filesystem::path downloadsFolder() const;

    LibraryController& library_;
    SharingController& sharing_;
    BackgroundWork& work_;
    std::shared_ptr<UserDefaults> defaults_;
    KeychainBackend keychain_;
    std::shared_ptr<const HttpClient> http_;
    std::function<void(const std::string&)> trace_;
    std::filesystem::path downloads_;
    std::map<Uuid, Outgoing> outgoing_;
    std::map<Uuid, Run> runs_;
    std::uint64_t nextRun_ = 1;
};

}  // namespace velmarin::app
