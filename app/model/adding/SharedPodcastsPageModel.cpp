/*
 * Asks the sharing site for its catalogue once an app model is set, turns the answer into rows for
 * the page, and downloads one chosen package at a time. The optional members are the state:
 * podcasts_ and loadError_ tell the load states apart, while downloading_ and task_ mark a
 * download under way. Answers return through callbacks that hold a QPointer, so a page that has
 * gone is noticed before it is touched. Changes are announced through the one signal changed(),
 * after which the page reads its properties again.
 */
#include "model/adding/SharedPodcastsPageModel.h"

#include <QUrl>

#include "model/AppModel.h"
#include "model/adding/SharedCatalogue.h"
#include "platform/QtText.h"
#include "rules/LaunchArguments.h"
#include "rules/SharedPodcastsRules.h"
#include "sharing/Exchange.h"
#include "support/CancellationError.h"
#include "support/ErrorText.h"

namespace velmarin::app {

SharedPodcastsPageModel::SharedPodcastsPageModel(QObject* parent) : QObject(parent) {}

SharedPodcastsPageModel::~SharedPodcastsPageModel() {
    // A page that goes stops its download; nobody would take the package.
    if (task_) task_->request_stop();
}

QObject* SharedPodcastsPageModel::appModelObject() const { return model_.data(); }

// The first model to arrive stays: while it lives, null or a second model is ignored, so a
// rebinding doesn't ask for the catalogue again.
void SharedPodcastsPageModel::setAppModel(QObject* model) {
    auto* appModel = qobject_cast<AppModel*>(model);
    if (appModel == model_.data() || model_) return;
    model_ = appModel;
    emit appModelChanged();
    if (!model_) return;
    scripted_ = LaunchArguments(model_->services()->arguments).value("--add-shared");
    load();
}

QString SharedPodcastsPageModel::siteHost() const { return qs(std::string(Exchange::displayName)); }

// Without a list, the error alone decides between failed and loading, which is why load() clears
// both before it asks.
QString SharedPodcastsPageModel::state() const {
    if (!podcasts_) return loadError_ ? QStringLiteral("failed") : QStringLiteral("loading");
    return podcasts_->empty() ? QStringLiteral("empty") : QStringLiteral("listed");
}

void SharedPodcastsPageModel::load() {
    if (!model_) return;
    loadError_.reset();
    podcasts_.reset();
    // Numbers this load. If load 2 starts while load 1 is still out, loads_ is 2 and finishLoad()
    // drops the answer tagged 1.
    const auto current = ++loads_;
    emit changed();
    const QPointer<SharedPodcastsPageModel> self(this);
    sharedcatalogue::sharedPodcasts(*model_, [self, current](WorkResult<std::vector<SharedPodcast>> result) {
        if (!self) return;
        self->finishLoad(current, std::move(result.value),
                         result.value ? std::string() : errorText(result.error, "The catalogue could not be read."));
    });
}

void SharedPodcastsPageModel::finishLoad(std::uint64_t load, std::optional<std::vector<SharedPodcast>> podcasts,
                                         std::string problem) {
    if (load != loads_) return;
    if (!podcasts) {
        loadError_ = std::move(problem);
        emit changed();
        return;
    }
    podcasts_ = std::move(podcasts);
    emit changed();
    if (!scripted_) return;
    const auto found = std::ranges::find(*podcasts_, *scripted_, &SharedPodcast::slug);
    if (found == podcasts_->end()) return;
    // Forgotten once found, so a later reload doesn't add the same podcast again. A slug missing
    // from this list stays for the next load.
    scripted_.reset();
    add(qs(found->slug));
}

void SharedPodcastsPageModel::add(const QString& slug) {
    if (!model_ || !podcasts_ || downloading_) return;
    const auto found = std::ranges::find(*podcasts_, slug.toStdString(), &SharedPodcast::slug);
    if (found == podcasts_->end()) return;
    // Copied out of the list, because load() clears podcasts_ and may run from a slot of the
    // changed() emitted below.
    const auto podcast = *found;
    const auto package = podcast.package();
    if (!package || !package->downloadURL()) return;
    downloadError_.reset();
    // Set before the signal, so the rows read in answer to it already show the download. Until the
    // final callback clears it, a further add() is refused.
    downloading_ = podcast.slug;
    received_ = 0;
    expected_ = package->size;
    task_.emplace();
    emit changed();

    const QPointer<SharedPodcastsPageModel> self(this);
    const auto queue = model_->work().sharedQueue();
    // Each report lands on the main thread on its own; a late one only moves the numbers.
    auto progress = [queue, self](std::int64_t received, std::int64_t expected) {
        // Progress arrives on the downloading thread, so the members are touched only inside the
        // posted function.
        queue->post([self, received, expected] {
            if (!self) return;
            self->received_ = received;
            self->expected_ = expected;
            emit self->changed();
        });
    };
    sharedcatalogue::downloadSharedPackage(
        *model_, *package, podcast, progress, task_->get_token(), [self](WorkResult<PackageImportRequest> result) {
            if (!self) {
                // Nobody takes the package any more.
                if (result.value && result.value->temporaryFolder) {
                    std::error_code ignored;
                    // The error_code overload reports a failed removal instead of throwing; a
                    // folder that can't be removed is left behind.
                    std::filesystem::remove_all(*result.value->temporaryFolder, ignored);
                }
                return;
            }
            if (result.value) {
                const auto& request = *result.value;
                emit self->downloaded(
                    QUrl::fromLocalFile(qs(request.url.string())), qs(request.origin.value_or("")),
                    request.temporaryFolder ? QUrl::fromLocalFile(qs(request.temporaryFolder->string())) : QUrl());
            } else if (!isCancellation(result.error)) {
                // A cancelled download doesn't get here and so leaves no error on the page.
                self->downloadError_ = errorText(result.error, "The package could not be downloaded.");
            }
            // A slot of downloaded() may have destroyed the page, so the pointer is checked again
            // before the members are used.
            if (!self) return;
            self->downloading_.reset();
            self->task_.reset();
            emit self->changed();
        });
}

// Only asks for the end: downloading_ stays set until the callback arrives, and add() is refused
// until then.
void SharedPodcastsPageModel::stop() {
    if (task_) task_->request_stop();
}

QVariantList SharedPodcastsPageModel::rows(const std::vector<SharedPodcast>& podcasts) const {
    QVariantList list;
    for (const auto& podcast : podcasts) {
        const auto package = podcast.package();
        // With no download the empty optional equals no slug, so the byte counts left from the
        // last one stay hidden.
        const bool inProgress = downloading_ == podcast.slug;
        const auto bar = sharedpodcasts::progress(received_, expected_);
        const auto artwork = podcast.artworkURL();
        list.append(QVariantMap{
            {QStringLiteral("slug"), qs(podcast.slug)},
            {QStringLiteral("title"), qs(podcast.title)},
            {QStringLiteral("author"), qs(podcast.author)},
            {QStringLiteral("summary"), package ? qs(sharedpodcasts::summary(*package)) : QString()},
            {QStringLiteral("isPrivate"), podcast.isPrivate},
            {QStringLiteral("artwork"), artwork ? qs(artwork->text()) : QString()},
            {QStringLiteral("progress"), inProgress},
            {QStringLiteral("fraction"), inProgress ? bar.fraction : 0.0},
            {QStringLiteral("progressText"), inProgress ? qs(bar.text) : QString()},
            {QStringLiteral("addDisabled"), sharedpodcasts::addDisabled(podcast, downloading_.has_value())},
        });
    }
    return list;
}

QVariantList SharedPodcastsPageModel::publicRows() const {
    return podcasts_ ? rows(sharedpodcasts::sections(*podcasts_).publicPodcasts) : QVariantList();
}

QVariantList SharedPodcastsPageModel::privateRows() const {
    return podcasts_ ? rows(sharedpodcasts::sections(*podcasts_).privatePodcasts) : QVariantList();
}

}  // namespace velmarin::app
