/*
 * Keeps the list of installed model files in step with the folder and runs downloads and copies in
 * the background. A transfer puts an entry in transfers_ and a thread in tasks_, both under the
 * file name; the thread works only on captured values and posts its progress and ending to the
 * main queue. There finishTransfer() drops both entries, rescans the folder and may choose the new
 * model. Files reach their final name by a rename, so a scan doesn't list a half-written model.
 * Observers are notified after changes of state, while settings are written on each assignment.
 */
#include "transcription/WhisperModelManager.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "support/AudioDownloader.h"
#include "support/ByteCountFormatter.h"
#include "support/CancellationError.h"
#include "support/DownloadError.h"
#include "support/MainQueue.h"
#include "support/Url.h"
#include "support/UserDefaults.h"
#include "support/Uuid.h"

#include <nlohmann/json.hpp>

namespace velmarin {

namespace {

namespace fs = std::filesystem;

// Makes a sentence of the system's message: "permission denied" becomes "Permission denied."
std::string errorText(const std::error_code& code) {
    std::string text = code.message();
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text + ".";
}

// Pushes the copied data to disk before the rename, so the final name isn't given to content that
// exists only in memory. A file that can't be opened is passed over without an error.
void syncFile(const fs::path& file) {
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return;
    ::fsync(descriptor);
    ::close(descriptor);
}

// Copies `source` next to `destination` under a hidden name, then renames it over
// the destination, so an installed model is replaced only by a complete file and a
// failed copy leaves it as it was. The hidden name never passes the model-file rule.
void copyInPlace(const fs::path& source, const fs::path& destination) {
    fs::create_directories(destination.parent_path());
    // The partial file sits in the destination's own folder because a rename replaces in one step
    // only within one file system. The random part keeps copies of the same model apart.
    const fs::path partial = destination.parent_path() /
                             ("." + destination.filename().string() + ".partial-" + Uuid::random().text());
    try {
        fs::copy_file(source, partial, fs::copy_options::overwrite_existing);
        syncFile(partial);
        fs::rename(partial, destination);
    } catch (...) {
        // The error_code form doesn't throw, so a failed clean-up can't take the place of the
        // error that is rethrown.
        std::error_code ignored;
        fs::remove(partial, ignored);
        throw;
    }
}

// Moves a finished download over the destination in one step. Across file systems
// the file is first copied next to the destination. The temporary file is gone
// afterwards, whatever happened.
void placeDownload(const fs::path& temporary, const fs::path& destination) {
    std::error_code ignored;
    try {
        fs::create_directories(destination.parent_path());
        std::error_code error;
        // Uses the error_code form so that a move between file systems can be told from real
        // failures and answered with a copy.
        fs::rename(temporary, destination, error);
        if (error == std::errc::cross_device_link) {
            copyInPlace(temporary, destination);
        } else if (error) {
            throw fs::filesystem_error("couldn't move the download", temporary, destination, error);
        }
    } catch (...) {
        fs::remove(temporary, ignored);
        throw;
    }
    // After a plain rename there is nothing left to delete; after a copy this removes the source.
    fs::remove(temporary, ignored);
}

std::string failureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const fs::filesystem_error& error) {
        return errorText(error.code());
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "Unknown error.";
    }
}

std::optional<std::size_t> catalogPosition(const std::string& fileName) {
    const auto& all = WhisperModelCatalog::all();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].fileName() == fileName) return i;
    }
    return std::nullopt;
}

}  // namespace

WhisperModelManager::WhisperModelManager(fs::path directory, UserDefaults& defaults,
                                         std::shared_ptr<MainQueue> mainQueue, const AudioDownloader& downloader)
    : directory_(std::move(directory)), defaults_(defaults), mainQueue_(std::move(mainQueue)), downloader_(downloader),
      self_(std::make_shared<WhisperModelManager*>(this)) {
    // The type is checked first because get<std::string>() throws on a stored value of another
    // type.
    if (auto stored = defaults_.value(selectedModelKey); stored && stored->is_string()) {
        selectedFileName_ = stored->get<std::string>();
    }
    language_ = defaults_.stringValue(languageKey);
    installed_ = installedModels(directory_);
}

WhisperModelManager::~WhisperModelManager() {
    // Expiring self_ first turns endings and progress reports still in the queue into no-ops. The
    // wait then lasts until each transfer has ended by itself, as no stop is requested here; it
    // also means that the downloader must outlive the manager.
    self_.reset();
    waitForTransferThreads();
}

void WhisperModelManager::setSelectedFileName(std::optional<std::string> fileName) {
    if (fileName) {
        // Written before the comparison, so assigning the same choice again still stores it but
        // doesn't notify.
        defaults_.set(selectedModelKey, *fileName);
    } else {
        defaults_.remove(selectedModelKey);
    }
    if (fileName == selectedFileName_) return;
    selectedFileName_ = std::move(fileName);
    notify();
}

void WhisperModelManager::setLanguage(std::string language) {
    defaults_.set(languageKey, language);
    if (language == language_) return;
    language_ = std::move(language);
    notify();
}

std::optional<InstalledWhisperModel> WhisperModelManager::selectedModel() const {
    if (selectedFileName_) {
        for (const auto& model : installed_) {
            if (model.fileName == *selectedFileName_) return model;
        }
    }
    // Reached without a choice, or with one whose file is not installed. As the list is sorted,
    // the fallback is the installed model that ranks highest in the catalogue.
    if (installed_.empty()) return std::nullopt;
    return installed_.front();
}

std::optional<fs::path> WhisperModelManager::selectedModelPath() const {
    auto model = selectedModel();
    if (!model) return std::nullopt;
    return model->url;
}

void WhisperModelManager::refresh() { setInstalled(installedModels(directory_)); }

std::vector<InstalledWhisperModel> WhisperModelManager::installedModels(const fs::path& folder) {
    std::vector<InstalledWhisperModel> models;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return models;
    for (const auto& entry : entries) {
        const fs::path& location = entry.path();
        const std::string name = location.filename().string();
        // A partial copy fails both tests: its name starts with a dot and its extension is not
        // ".bin".
        if (location.extension() != ".bin" || !name.starts_with("ggml-")) continue;
        std::error_code statusError;
        const fs::file_status target = fs::status(location, statusError);  // follows links
        // Links to regular files count as models; folders and links that lead nowhere don't.
        if (statusError || !fs::is_regular_file(target)) continue;
        std::error_code sizeError;
        const auto size = fs::file_size(location, sizeError);
        models.push_back({name, location, sizeError ? 0 : static_cast<std::int64_t>(size)});
    }
    // Catalogue entries compare by position, and any of them comes before a file the catalogue
    // doesn't know. With "ggml-tiny.en.bin", "ggml-custom.bin" and "ggml-large-v3.bin" the order
    // is large-v3, tiny.en, custom.
    std::sort(models.begin(), models.end(), [](const auto& a, const auto& b) {
        const auto first = catalogPosition(a.fileName);
        const auto second = catalogPosition(b.fileName);
        if (first && second) return *first < *second;
        if (first || second) return first.has_value();
        return a.fileName < b.fileName;
    });
    return models;
}

std::optional<fs::path> WhisperModelManager::filePath(const fs::path& folder, std::string_view fileName) {
    // The explicit length 2 makes the NUL part of the search set; without it the view would end at
    // the slash.
    if (fileName.empty() || fileName == "." || fileName == ".." ||
        fileName.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
        return std::nullopt;
    }
    return folder / fs::path(std::string(fileName));
}

bool WhisperModelManager::isInstalled(const WhisperModelInfo& info) const {
    const std::string fileName = info.fileName();
    return std::any_of(installed_.begin(), installed_.end(),
                       [&](const auto& model) { return model.fileName == fileName; });
}

void WhisperModelManager::download(const WhisperModelInfo& info) {
    const std::string fileName = info.fileName();
    // A task stays in the map until finishTransfer() has run on the main thread, so a second
    // transfer can't start while the first one's ending is still queued.
    if (tasks_.contains(fileName)) return;
    const auto destination = filePath(directory_, fileName);
    if (!destination) return;

    transfers_[fileName] = Transfer{std::nullopt, "Connecting…"};
    lastError_.reset();
    notify();

    // The thread and its posted closures hold this weak pointer instead of `this`, so a closure
    // that runs after the manager is gone does nothing.
    std::weak_ptr<WhisperModelManager*> owner = self_;
    auto queue = mainQueue_;
    const AudioDownloader& downloader = downloader_;
    tasks_[fileName] = std::jthread([owner, queue, &downloader, fileName, target = *destination,
                                     url = info.downloadURL(),
                                     approximate = info.approximateBytes](std::stop_token stop) {
        std::optional<std::string> error;
        try {
            const auto address = Url::parse(url);
            if (!address) throw DownloadError::unsupportedAddress();
            const DownloadResult result = downloader.download(
                *address,
                [&](std::int64_t received, std::optional<std::int64_t> expected) {
                    const std::int64_t total = expected.value_or(approximate);
                    queue->post([owner, fileName, received, total] {
                        if (auto manager = owner.lock()) (*manager)->applyProgress(fileName, received, total);
                    });
                },
                stop);
            // A stop can arrive just after the last byte. The finished file is then deleted
            // instead of installed, and the transfer ends as cancelled.
            if (stop.stop_requested()) {
                std::error_code ignored;
                fs::remove(result.filePath, ignored);
                throw CancellationError();
            }
            placeDownload(result.filePath, target);
        } catch (...) {
            const auto failure = std::current_exception();
            // A cancelled download leaves `error` empty, so it ends without a message to the user.
            if (!isCancellation(failure)) error = failureText(failure);
        }
        // Posted on success, failure and cancellation alike, because this is what removes the
        // transfer from both maps.
        queue->post([owner, fileName, error] {
            if (auto manager = owner.lock()) (*manager)->finishTransfer(fileName, error);
        });
    });
}

void WhisperModelManager::cancelDownload(const std::string& fileName) {
    // Only asks for the stop; the entries stay until the thread's ending arrives. A copy begun by
    // addModelFile() takes no stop token and runs on.
    if (auto task = tasks_.find(fileName); task != tasks_.end()) task->second.request_stop();
}

WhisperModelManager::Transfer WhisperModelManager::downloadProgress(std::int64_t received, std::int64_t total) {
    // Totals of 0 or less become 1, which keeps the division defined. 287,000,000 of 574,000,000
    // bytes gives 0.5, and a download larger than its estimated size stays at 1.0.
    const std::int64_t shown = total <= 1 ? 1 : total;
    const double fraction = std::min(1.0, static_cast<double>(received) / static_cast<double>(shown));
    return Transfer{fraction, formatByteCount(received) + " of " + formatByteCount(shown)};
}

void WhisperModelManager::applyProgress(const std::string& fileName, std::int64_t received, std::int64_t total) {
    const auto transfer = transfers_.find(fileName);
    if (transfer == transfers_.end()) return;  // a late report after the end
    Transfer updated = downloadProgress(received, total);
    if (updated == transfer->second) return;
    transfer->second = std::move(updated);
    notify();
}

std::string WhisperModelManager::modelFileName(std::string_view pickedName) {
    return "ggml-" + WhisperModelCatalog::displayName(pickedName) + ".bin";
}

void WhisperModelManager::addModelFile(const fs::path& source) {
    const std::string picked = source.filename().string();
    // Copied under the name the folder scan lists, never under one it would pass by.
    const std::string fileName = picked.empty() || picked == "." || picked == ".." ? picked : modelFileName(picked);
    const auto destination = filePath(directory_, fileName);
    if (!destination) {
        setLastError("“" + source.string() + "” is not a file that can be added.");
        return;
    }
    const auto standardized = [](const fs::path& path) {
        std::error_code ignored;
        return fs::absolute(path, ignored).lexically_normal();
    };
    // The picked file is already the installed one, so there is nothing to copy. Both paths are
    // made absolute and normalised first, so a relative spelling matches as well.
    if (standardized(source) == standardized(*destination)) {
        refresh();
        if (!selectedFileName_) setSelectedFileName(fileName);
        return;
    }
    if (tasks_.contains(fileName)) return;

    transfers_[fileName] = Transfer{std::nullopt, "Copying…"};
    lastError_.reset();
    notify();

    std::weak_ptr<WhisperModelManager*> owner = self_;
    auto queue = mainQueue_;
    tasks_[fileName] = std::jthread([owner, queue, source, target = *destination, fileName] {
        std::optional<std::string> error;
        try {
            copyInPlace(source, target);
        } catch (const fs::filesystem_error& failure) {
            error = errorText(failure.code());
        } catch (const std::exception& failure) {
            error = failure.what();
        }
        queue->post([owner, fileName, error] {
            if (auto manager = owner.lock()) (*manager)->finishTransfer(fileName, error);
        });
    });
}

void WhisperModelManager::remove(const InstalledWhisperModel& model) {
    // Only a file of the models folder, named as listed, is ever deleted here.
    const auto expected = filePath(directory_, model.fileName);
    // Both conditions matter: the name must stay inside the folder, and the path must be that very
    // file, since it is model.url that gets deleted.
    if (!expected || model.url.lexically_normal() != expected->lexically_normal()) {
        setLastError("“" + model.fileName + "” is not in the models folder.");
        return;
    }
    std::error_code error;
    // fs::remove returns false without an error when the file doesn't exist; that case is turned
    // into an error so the user hears of it.
    if (!fs::remove(model.url, error) && !error) error = std::make_error_code(std::errc::no_such_file_or_directory);
    if (error) {
        setLastError(errorText(error));
        return;
    }
    // The choice is cleared before the rescan, and the rescan comes last because it replaces
    // installed_, which `model` may refer into.
    if (selectedFileName_ == model.fileName) setSelectedFileName(std::nullopt);
    refresh();
}

void WhisperModelManager::waitForTransferThreads() {
    for (auto& [name, thread] : tasks_) {
        // The check allows repeated calls, such as one before quitting and then the destructor's:
        // a joined thread stays in the map until its ending is handled.
        if (thread.joinable()) thread.join();
    }
}

void WhisperModelManager::finishTransfer(const std::string& fileName, std::optional<std::string> error) {
    // Destroying the jthread joins it. That is brief, because posting this ending is the last
    // thing the thread does.
    tasks_.erase(fileName);
    const bool hadTransfer = transfers_.erase(fileName) > 0;
    if (hadTransfer) notify();
    if (error) {
        setLastError(WhisperModelCatalog::displayName(fileName) + ": " + *error);
        // Has to follow setLastError(), which clears this name. The rescan after it may already
        // drop the error, if the model has turned up in the folder.
        lastErrorFileName_ = fileName;
        refresh();
        return;
    }
    refresh();
    // A choice that is installed is left alone. Otherwise the new model becomes the choice, but
    // only if the scan found it, because a cancelled transfer gets here as well.
    if (selectedFileName_ && std::any_of(installed_.begin(), installed_.end(),
                                         [&](const auto& model) { return model.fileName == *selectedFileName_; })) {
        return;
    }
    if (std::any_of(installed_.begin(), installed_.end(),
                    [&](const auto& model) { return model.fileName == fileName; })) {
        setSelectedFileName(fileName);
    }
}

void WhisperModelManager::setInstalled(std::vector<InstalledWhisperModel> models) {
    if (models == installed_) return;
    const auto has = [](const std::vector<InstalledWhisperModel>& list, const std::string& fileName) {
        return std::any_of(list.begin(), list.end(), [&](const auto& model) { return model.fileName == fileName; });
    };
    // Worked out before the move, as it needs the old list and the new one: the failed model was
    // missing and is now there.
    const bool failedOneArrived = lastErrorFileName_ && !has(installed_, *lastErrorFileName_) &&
                                  has(models, *lastErrorFileName_);
    installed_ = std::move(models);
    if (failedOneArrived) {
        lastError_.reset();
        lastErrorFileName_.reset();
    }
    notify();
}

void WhisperModelManager::setLastError(std::optional<std::string> error) {
    // Cleared even when the text is the same, so an error about something else isn't dropped when
    // the earlier model appears.
    lastErrorFileName_.reset();
    if (error == lastError_) return;
    lastError_ = std::move(error);
    notify();
}

void WhisperModelManager::notify() const { observers_.notify(); }

}  // namespace velmarin
