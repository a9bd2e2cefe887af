/*
 * Carries out the launch steps that work with podcast packages and speaker images, as
 * continuation-passing code: a step whose flag is absent calls `next` at once, and the others pass
 * it through callbacks until their work is over. The callbacks hold the runner by shared pointer,
 * so it outlives the waits, while the model is a QPointer that is looked at again after a package
 * has been opened. An opened package has to be cleaned up by whoever received it, on success and
 * failure alike. Errors go to the library's alert and results to the log.
 */
#include <filesystem>

#include "automation/LaunchRunner.h"
#include "model/adding/PackageImports.h"
#include "model/speakers/SpeakerNaming.h"
#include "rules/ImportPackageRules.h"

namespace velmarin::app {

namespace {

// Goes with the error into the alert for each way the import can fail: opening the package,
// reading its manifest, making the podcast or importing the episodes.
constexpr const char* importContext = "Couldn't import the package from the command line";
constexpr const char* removeContext = "Couldn't remove the package's episodes";

// Builds a log line such as "EpisodeRemoval(episodes: 3, files: 2, speakerReferences: 5, speakers:
// 1)".
std::string removalText(const EpisodeRemoval& removal) {
    return "EpisodeRemoval(episodes: " + std::to_string(removal.episodes) +
           ", files: " + std::to_string(removal.files) +
           ", speakerReferences: " + std::to_string(removal.speakerReferences) +
           ", speakers: " + std::to_string(removal.speakers) + ")";
}

// A relative path is taken against the process's current folder.
std::filesystem::path absolutePath(const std::string& value) {
    std::error_code ignored;
    // The error_code overload reports failure by returning an empty path instead of throwing. The
    // value is then used as typed, so the step that opens it reports the problem.
    auto path = std::filesystem::absolute(value, ignored);
    return path.empty() ? std::filesystem::path(value) : path;
}

}  // namespace

void LaunchRunner::importPackage(Next next) {
    const auto value = arguments_.value("--import-package");
    if (!value) return next();
    const auto url = absolutePath(*value);
    auto self = shared_from_this();
    PackageImports::openPackage(*model_, url, [self, next](WorkResult<AnalyzerPackage::Opened> result) {
        // The model may be destroyed while the package is being opened. The opened package still
        // belongs to this callback then, so it is cleaned up before leaving.
        if (!self->model_) {
            if (result.value) result.value->cleanUp();
            return;
        }
        auto& model = *self->model_;
        if (!result.value) {
            model.library().present(result.error, importContext);
            return next();
        }
        // Shared, because the callbacks below are copied and each copy must refer to the same
        // opened package until one of them cleans it up.
        const auto opened = std::make_shared<AnalyzerPackage::Opened>(std::move(*result.value));
        // The single way out for failures after opening: clean up, alert if the model is still
        // there, then go on with the run. Callers return straight after it, so that `next` isn't
        // called twice.
        const auto failed = [self, opened, next](std::exception_ptr error) {
            opened->cleanUp();
            if (self->model_) self->model_->library().present(error, importContext);
            next();
        };
        // The last stage for both routes, whether the podcast was already selected or has just
        // been made. The package must stay open until the report arrives, so cleaning up happens
        // in the callback and not after the call.
        const auto attach = [self, opened, next, failed](const Uuid& podcast) {
            PackageImports::importPackage(
                *self->model_, opened->package, podcast, true, false, true,
                [self, opened, next, failed](WorkResult<PackageImportReport> report) {
                    if (!report.value) return failed(report.error);
                    self->log("Imported package: " + ImportPackageRules::reportDescription(*report.value));
                    opened->cleanUp();
                    next();
                });
        };
        // The selection is read only now, after the package was opened, so a podcast selected
        // during that wait is the one that receives the episodes.
        if (const auto selection = model.library().selection.get()) return attach(*selection);

        // Nothing selected (an empty library): a podcast made from the manifest first.
        PackageManifest manifest;
        // Reading the manifest can throw. Caught here, the exception becomes an alert and the run
        // goes on; uncaught, it would leave this callback with the package still open.
        try {
            manifest = opened->package.manifest();
        } catch (...) {
            return failed(std::current_exception());
        }
        // The third option is true just when the manifest names no feed.
        const PackageImports::NewPodcast options{manifest.podcastTitle, std::nullopt, !manifest.feedURL.has_value(),
                                                 true};
        PackageImports::addPodcast(model, opened->package, manifest, options,
                                   [self, opened, attach, failed](WorkResult<LibraryEntry> made) {
                                       // Making the podcast is another wait, so the model is
                                       // checked again before `attach` dereferences it.
                                       if (!self->model_) return opened->cleanUp();
                                       if (!made.value) return failed(made.error);
                                       attach(made.value->id);
                                   });
    });
}

void LaunchRunner::removePackageEpisodes(Next next) {
    const auto value = arguments_.value("--remove-package-episodes");
    if (!value) return next();
    const auto selection = model_->library().selection.get();
    // No podcast, or one that can't be used: skipped before anything is opened.
    if (!selection || !model_->library().entry(*selection)) return next();
    // Fixed before the package is opened: a selection that changes during the wait can't turn the
    // removal onto another podcast.
    const Uuid podcast = *selection;
    auto self = shared_from_this();
    PackageImports::openPackage(
        *model_, absolutePath(*value), [self, podcast, next](WorkResult<AnalyzerPackage::Opened> result) {
            if (!self->model_) {
                if (result.value) result.value->cleanUp();
                return;
            }
            if (!result.value) {
                self->model_->library().present(result.error, removeContext);
                return next();
            }
            const auto opened = std::make_shared<AnalyzerPackage::Opened>(std::move(*result.value));
            PackageImports::removePackageEpisodes(
                *self->model_, opened->package, podcast, [self, opened, next](WorkResult<EpisodeRemoval> removal) {
                    // Comes before the model check, so the package is cleaned up even when the
                    // model has gone in the meantime.
                    opened->cleanUp();
                    if (!self->model_) return;
                    if (!removal.value) {
                        self->model_->library().present(removal.error, removeContext);
                    } else {
                        self->log("Removed the package's episodes: " + removalText(*removal.value));
                    }
                    next();
                });
        });
}

// Handles one occurrence and returns; its continuation calls this method again from the following
// position, so images are set one after another. With {"--speaker-image", "Ann=a.png",
// "--speaker-image", "Bo="}, the first call takes index 0 and resumes at 1, which is no flag, then
// index 2 takes "Bo=". A flag in last place has no value and is passed over by the loop bound.
void LaunchRunner::speakerImages(std::size_t from, Next next) {
    const auto& all = arguments_.all();
    // The value after a flag is looked at as a flag itself afterwards.
    for (std::size_t i = from; i + 1 < all.size(); ++i) {
        if (all[i] != "--speaker-image") continue;
        auto self = shared_from_this();
        return speakerImage(all[i + 1], [self, i, next] { self->speakerImages(i + 1, next); });
    }
    next();
}

void LaunchRunner::speakerImage(const std::string& value, Next next) {
    const auto noSpeaker = [self = shared_from_this(), value, next] {
        self->log("--speaker-image: no speaker for " + value);
        next();
    };
    // Splits at the first '=', so a path may contain more of them but a name can't:
    // "Ann=pics/a=b.png" gives the name "Ann" and the path "pics/a=b.png".
    const auto cut = value.find('=');
    const auto selection = model_->library().selection.get();
    if (cut == std::string::npos || !selection) return noSpeaker();
    const Uuid podcast = *selection;
    const std::string name = value.substr(0, cut);
    const std::string path = value.substr(cut + 1);
    auto self = shared_from_this();
    const auto withSpeaker = [self, podcast, name, path, next, noSpeaker](const SpeakerRegistry& registry) {
        if (!self->model_) return;
        const auto speaker = registry.speakerNamed(name);
        if (!speaker) return noSpeaker();
        // Nothing after the '=' means removal: "Ann=" takes Ann's image away. Both calls are
        // handed `next`, so the following occurrence waits for them.
        if (path.empty()) return SpeakerNaming::removeImage(*self->model_, podcast, speaker->id, next);
        SpeakerNaming::setImage(*self->model_, podcast, speaker->id, absolutePath(path), next);
    };
    if (const auto& cached = model_->speakers().speakerRegistries.get(); cached.contains(podcast)) {
        return withSpeaker(cached.at(podcast));
    }
    // Not read yet: read now, so that the name is looked up in what is on disk.
    const auto entry = model_->library().entry(podcast);
    if (!entry) return noSpeaker();
    // The work gets its own copy of the folder, so it doesn't depend on the library entry while it
    // reads. The registry it loads goes to the same `withSpeaker` as a cached one.
    model_->library().withPodcast<SpeakerRegistry>(
        podcast, SpeakerRegistry(),
        [folder = entry->folder()](std::stop_token) { return SpeakerRegistry::load(folder); }, withSpeaker);
}

void LaunchRunner::exportPackage(Next next) {
    const auto value = arguments_.value("--export-package");
    if (!value) return next();
    const auto selection = model_->library().selection.get();
    if (!selection) return next();
    // `next` is handed to the export rather than called here; calling it here as well would run
    // the later steps twice.
    model_->exportPackage(*selection, absolutePath(*value), false, next);
}

void LaunchRunner::importSheet(Next next) {
    // Opening the sheet is all: the person takes it from there.
    if (const auto value = arguments_.value("--import-sheet")) {
        PackageImportRequest request;
        request.url = absolutePath(*value);
        model_->library().importRequest.set(std::move(request));
    }
    next();
}

}  // namespace velmarin::app
