#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>

#include "feeds/ParsedFeed.h"
#include "model/AnalysisController.h"
#include "model/LibraryController.h"
#include "model/PipelinesController.h"
#include "model/sharing/SharingController.h"
#include "model/speakers/SpeakersController.h"
#include "platform/BackgroundWork.h"
#include "support/Url.h"

namespace velmarin::app {

// A feed read for a preview, before it is attached to a podcast.
struct FeedPreview {
    ParsedFeed feed;
    Url feedURL;  // where the feed was finally read from
};

// Operations on a podcast as a whole: previewing a typed feed address,
// attaching a feed, opening its container, its feed settings, renaming,
// refreshing and removing it. Failures become the main window's alert,
// except lookUp and setFeed, which hand them to their caller. Main thread only.
class PodcastsController : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void()>;

    struct Dependencies {
        LibraryController& library;
        AnalysisController& analysis;
        SpeakersController& speakers;
        SharingController& sharing;
        PipelinesController& pipelines;
        BackgroundWork& work;
        std::function<void()> publishWhenQuiet;
    };

    explicit PodcastsController(Dependencies dependencies, QObject* parent = nullptr);

    // The preview, or AppError for text that is no web address (before any
    // network use), or the library's error.
    void lookUp(const std::string& text, std::function<void(WorkResult<FeedPreview>)> done);
    // `done` gets the error, or none once the feed is stored and applied.
    void setFeed(const Uuid& podcast, const FeedPreview& preview, std::function<void(std::exception_ptr)> done);

    // None until openContainer stored one, and for a podcast that can't be used.
    std::shared_ptr<PodcastContainer> container(const Uuid& podcast) const;
    void openContainer(const Uuid& podcast, Done done = {});
    // None leaves a flag as it is.
    void updateSettings(const Uuid& podcast, std::optional<bool> isPrivateFeed, std::optional<bool> keepAudio,
                        Done done = {});
    void rename(const Uuid& podcast, const std::string& title, Done done = {});
    // One refresh per podcast at a time: a second request while one runs is dropped.
    void refresh(const Uuid& podcast, Done done = {});
    // Closes the podcast, stops and drains its work in every pipeline, drops
    // what the model holds of it and then removes it from the library. When
    // the library can't, the podcast is opened again as it was.
    void remove(const Uuid& podcast, bool trashFolder, Done done = {});

    // Called as a removal begins, so the player stops when it plays one of
    // the podcast's episodes.
    void setBeforeRemoval(std::function<void(const Uuid&)> hook) { beforeRemoval_ = std::move(hook); }

private:
    // The frame the guarded operations share: inside a lease of the podcast,
    // the podcast's entry found first; refused or gone ends silently.
    template <class R>
    void guarded(const Uuid& podcast, std::function<R(const LibraryEntry&, std::stop_token)> body,
                 std::function<void(const LibraryEntry&, WorkResult<R>)> done, Done finished);
    void drainPipelines(const Uuid& podcast, std::size_t next, Done drained);
    void finishRemoval(const LibraryEntry& entry, bool trashFolder, Done done);
    void dropCaches(const Uuid& podcast);

    LibraryController& library_;
    AnalysisController& analysis_;
    SpeakersController& speakers_;
    SharingController& sharing_;
    PipelinesController& pipelines_;
    BackgroundWork& work_;
    std::function<void()> publishWhenQuiet_;
    std::function<void(const Uuid&)> beforeRemoval_;
};

}  // namespace velmarin::app
