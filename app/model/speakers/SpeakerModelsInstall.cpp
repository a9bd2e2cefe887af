/*
 * Puts the installation of the speaker models into words and carries it out. The installer closure
 * built at the end picks between a hub download and the conversion of a local folder, maps the
 * store's download phases to the steps the progress text knows, and lets the installation's
 * exceptions pass to its caller. The failure text takes such an exception as a std::exception_ptr
 * and chooses its advice by type, then by kind, then by the cause inside. The text functions keep
 * no state between calls.
 */
#include "model/speakers/SpeakerModelsInstall.h"

#include "speakers/Diarizing.h"
#include "speech/models/FileDownloader.h"
#include "speech/models/HFClient.h"
#include "speech/models/ModelCache.h"
#include "speech/models/ModelDownloadError.h"
#include "speech/models/ModelInstaller.h"
#include "speech/models/Repo.h"
#include "speech/runtime/ModelLoadError.h"
#include "speech/runtime/SpeakerModelConverter.h"
#include "support/ByteCountFormatter.h"
#include "support/ErrorText.h"
#include "support/HttpClient.h"

namespace velmarin::app {

std::string speakerModelsProgressText(const SpeakerModelsProgress& progress) {
    using Step = SpeakerModelsProgress::Step;
    switch (progress.step) {
    case Step::listing: return "Asking the model hub\u2026";
    case Step::downloading: {
        // The bracket stays open here; both texts that use the count close it together with the
        // ellipsis.
        const std::string count = "(" + std::to_string(progress.attempt) + " of " + std::to_string(progress.attempts);
        // Outside a retry both numbers are 0, so this test has to come before the last-try test: 0
        // >= 0 would otherwise read as a last time. Try 2 of 4 fails both tests and says "Trying
        // again"; 4 of 4 passes the second.
        const std::string doing = progress.attempt <= 1                   ? std::string("Downloading\u2026")
                                  : progress.attempt >= progress.attempts ? "Trying a last time " + count + ")\u2026"
                                                                          : "Trying again " + count + ")\u2026";
        // With no total there is nothing to measure against, so the byte counts are left off.
        if (progress.totalBytes > 0)
            return doing + " " + formatByteCount(progress.doneBytes) + " of " + formatByteCount(progress.totalBytes);
        return doing;
    }
    case Step::converting: return "Converting for this computer\u2026";
    case Step::checking: return "Checking the converted models\u2026";
    }
    // Only a value outside the enumeration gets here, as each case above returns.
    return "Downloading\u2026";
}

namespace {

// An outside message ends as a sentence before our advice follows it.
std::string asSentence(std::string text) {
    // The ellipsis takes several bytes in UTF-8, so endings are compared as strings and not as
    // single characters. "Disk full" becomes "Disk full.", "Disk full!" stays as it is, and an
    // empty text becomes a lone full stop.
    static constexpr std::string_view endings[] = {".", "!", "?", "\u2026"};
    for (const auto ending : endings)
        if (text.ends_with(ending)) return text;
    return text + ".";
}

}  // namespace

std::string speakerModelsDamageText(const std::filesystem::path& folder, const std::string& problem) {
    // A failed run's words already name the folder and what to do.
    if (problem.find(folder.string()) != std::string::npos) return problem;
    return "The speaker models in " + folder.string() + " can't be used: " + asSentence(problem) +
           " Download them again, or convert the files you downloaded by hand with From Folder\u2026";
}

// The error has to hold an exception, since rethrowing a null pointer is undefined. Throwing it
// again is how its type is reached; other kinds of download error and other exception types give
// false.
bool isAccessRefusal(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ModelDownloadError& e) {
        return e.kind() == ModelDownloadError::Kind::accessDenied;
    } catch (...) {
        return false;
    }
}

std::string speakerModelsFailureText(const std::exception_ptr& error, bool modelsInstalled) {
    const std::string description = asSentence(errorText(error, "unknown error"));
    const std::string repository = Repo::diarizer.rawValue();
    // Brings its own punctuation, so the words before it must end without a full stop: "Download
    // again" becomes "Download again." or "Download again; models already installed are kept."
    const std::string kept = modelsInstalled ? "; models already installed are kept." : ".";
    const std::string checkNetwork = " Check the network connection and download again" + kept;
    try {
        std::rethrow_exception(error);
    } catch (const ModelDownloadError& e) {
        using Kind = ModelDownloadError::Kind;
        switch (e.kind()) {
        case Kind::accessDenied:
            // Without a token a gated repository answers 401 too: that needs the conditions and a token.
            if (e.statusCode() == 401 && HFClient::huggingFaceToken())
                return "The model hub did not accept the access token (HTTP 401): it is wrong or has expired. Check "
                       "the token on huggingface.co (or create a new one with read access), save it in the hub token "
                       "field, and download again.";
            // Also the answer to a 403 with a token stored, or to a 401 without one.
            return "The model hub refused the download (HTTP " + std::to_string(e.statusCode()) +
                   "). These models are shared on conditions: sign in on huggingface.co, accept the conditions of " +
                   repository +
                   ", create an access token (read access is enough), save it in the hub token field, and download "
                   "again.";
        case Kind::stalled:
            return "The download of " + e.path() + " stopped getting data and was given up after " +
                   std::to_string(FileDownloader::fileAttempts) + " tries." + checkNetwork;
        case Kind::networkDisabled:
        case Kind::rateLimited: return "Couldn't download from the model hub: " + description + checkNetwork;
        case Kind::downloadFailed:
            // The cause is an exception of its own and needs a second rethrow. Without a cause, or
            // with one that is no HttpError, control leaves this inner block and reaches the
            // general text below it.
            try {
                if (e.underlying()) std::rethrow_exception(e.underlying());
            } catch (const HttpError& cause) {
                // The network broke it on every try a transient failure gets; anything else ends it at once.
                if (cause.isTransientNetworkFailure())
                    return "The download of " + e.path() + " was given up after " +
                           std::to_string(FileDownloader::fileAttempts) + " tries: " + asSentence(cause.what()) +
                           checkNetwork;
                return "The download of " + e.path() + " failed: " + asSentence(cause.what()) + " Download again" +
                       kept;
            } catch (...) {}
            return "Couldn't download the speaker models: " + description + " Download again later.";
        case Kind::invalidArtifact: return "A downloaded file was damaged: " + description + " Download again.";
        case Kind::modelNotFound:
            return "The model hub no longer offers " + e.path() + " in " + repository +
                   ". Choose a folder holding the files fetched by hand instead.";
        default: return "Couldn't download the speaker models: " + description + " Download again later.";
        }
    } catch (const HttpError&) {
        // An HttpError that comes bare, not as the cause inside a download error.
        return "Couldn't reach the model hub: " + description + checkNetwork;
    } catch (const ModelConversionError&) {
        return "The files could not be converted: " + description +
               " Download them again, or choose a folder holding the original files of " + repository + ".";
    } catch (const ModelFileError&) {
        return description + " Choose the folder that holds segmentation, embedding and plda as the model hub "
                             "lays them out.";
    } catch (const ModelLoadError&) {
        return "The converted models do not load: " + description + " Download again" + kept;
    } catch (...) {}
    // Exception types not caught above end here with their description and no advice.
    return "The speaker models could not be installed: " + description;
}

// The closure shares ownership of the diarizer, so it stays alive as long as the installer does. A
// null diarizer is allowed and just skips the unloading.
SpeakerModelsInstaller speakerModelsInstaller(std::shared_ptr<Diarizing> diarizer) {
    return [diarizer = std::move(diarizer)](
               const std::filesystem::path& folder, const std::optional<std::filesystem::path>& fromFolder,
               const std::function<void(const SpeakerModelsProgress&)>& progress, std::stop_token stop) {
        ModelInstaller::Options options;
        // Holds `progress` by reference, which is good only while the blocking call below runs, so
        // these options must not outlive it.
        options.progress = [&progress](const DownloadProgress& p) {
            if (!progress) return;
            using Kind = DownloadPhase::Kind;
            using Step = SpeakerModelsProgress::Step;
            // Compiling is shown as checking; a phase that is none of the three tested here counts
            // as listing.
            const Step step = p.phase.kind == Kind::downloading  ? Step::downloading
                              : p.phase.kind == Kind::converting ? Step::converting
                              : p.phase.kind == Kind::compiling  ? Step::checking
                                                                 : Step::listing;
            // Filled by position, so a change to the order of the struct's fields has to be made
            // here too.
            progress(SpeakerModelsProgress{step, p.fractionCompleted, p.completedBytes, p.totalBytes, p.attempt,
                                           p.attempts});
        };
        // The engine looks for its folder by name inside the models folder.
        const auto modelsDirectory = folder.parent_path();
        // Only the parent goes to the store: "models/speakers" gives "models". A trailing slash in
        // `folder` would make parent_path return the folder itself.
        if (fromFolder)
            ModelInstaller::installFromFolder(Repo::diarizer, *fromFolder, modelsDirectory, options, stop);
        else
            ModelInstaller::install(Repo::diarizer, modelsDirectory, options, stop);
        // A failed installation throws before this line, so the diarizer then keeps the models it
        // has loaded.
        if (diarizer) diarizer->unloadModels();
    };
}

}  // namespace velmarin::app
