#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/Subscription.h"
#include "transcription/WhisperModelCatalog.h"

namespace velmarin {

class AudioDownloader;
class MainQueue;
class UserDefaults;

// Owner of the whisper model files in the models folder: lists them, keeps the
// user's choice of model and language (in user defaults), downloads catalogue models
// through the shared downloader, copies a model file the user picks into the folder
// and removes models. Confined to the main thread; work
// that blocks runs on threads of its own and reports back through the main queue.
// Threads: main thread only.
class WhisperModelManager {
public:
    static constexpr std::string_view selectedModelKey = "whisperModelFileName";
    static constexpr std::string_view languageKey = "whisperLanguage";

    // One running transfer.
    struct Transfer {
        std::optional<double> fraction;  // 0...1; none until a share is known
        std::string detail;

        bool operator==(const Transfer&) const = default;
    };

    // Reads the two settings and scans the folder; creates nothing.
    WhisperModelManager(std::filesystem::path directory, UserDefaults& defaults, std::shared_ptr<MainQueue> mainQueue,
                        const AudioDownloader& downloader);
    // Waits for transfers that still run on their threads.
    ~WhisperModelManager();
    WhisperModelManager(const WhisperModelManager&) = delete;
    WhisperModelManager& operator=(const WhisperModelManager&) = delete;

    const std::filesystem::path& directory() const { return directory_; }
    const std::vector<InstalledWhisperModel>& installed() const { return installed_; }
    const std::map<std::string, Transfer>& transfers() const { return transfers_; }
    const std::optional<std::string>& lastError() const { return lastError_; }

    // The user's choice; every assignment is written to the setting (none removes it).
    const std::optional<std::string>& selectedFileName() const { return selectedFileName_; }
    void setSelectedFileName(std::optional<std::string> fileName);
    // Language code, empty to detect per episode; every assignment is written.
    const std::string& language() const { return language_; }
    void setLanguage(std::string language);

    // The chosen model when installed, else the first installed one; never written back.
    std::optional<InstalledWhisperModel> selectedModel() const;
    std::optional<std::filesystem::path> selectedModelPath() const;

    void refresh();
    // The model files directly in `folder`: catalogue models first in catalogue order,
    // then the others by file name. A missing or unreadable folder gives none.
    static std::vector<InstalledWhisperModel> installedModels(const std::filesystem::path& folder);
    // `fileName` inside `folder`, or none when the name could lead elsewhere (empty,
    // ".", "..", a separator or a NUL in it).
    static std::optional<std::filesystem::path> filePath(const std::filesystem::path& folder,
                                                         std::string_view fileName);

    bool isInstalled(const WhisperModelInfo& info) const;
    bool isTransferring(std::string_view fileName) const { return transfers_.contains(std::string(fileName)); }

    // Downloads a catalogue model into a temporary file, then moves it into the folder,
    // replacing a model of the same name only once the new file is complete. Does
    // nothing while a transfer of the same name runs.
    void download(const WhisperModelInfo& info);
    // Stops a running download; its entry goes when the download has ended.
    void cancelDownload(const std::string& fileName);

    // The transfer shown for `received` bytes of `total` (the server's total, else the
    // catalogue size).
    static Transfer downloadProgress(std::int64_t received, std::int64_t total);

    // Copies a file into the models folder under the model-file name of its
    // name (modelFileName), replacing a model of that name only once the copy is
    // complete. A file already there under that name is only chosen, when
    // nothing was.
    void addModelFile(const std::filesystem::path& source);
    // "ggml-" + the name's display name + ".bin": "tiny.bin" and "ggml-tiny.bin"
    // both give "ggml-tiny.bin".
    static std::string modelFileName(std::string_view pickedName);
    // Deletes the model's file (a link, not its target).
    void remove(const InstalledWhisperModel& model);

    // Called on the main thread after any observable state changed.
    Subscription subscribe(std::function<void()> observer) { return observers_.add(std::move(observer)); }

    // Blocks until the threads of running transfers have ended; their endings are then
    // waiting on the main queue. For tests and for quitting.
    void waitForTransferThreads();

private:
    void finishTransfer(const std::string& fileName, std::optional<std::string> error);
    void applyProgress(const std::string& fileName, std::int64_t received, std::int64_t total);
    void setInstalled(std::vector<InstalledWhisperModel> models);
    void setLastError(std::optional<std::string> error);
    void notify() const;

    std::filesystem::path directory_;
    UserDefaults& defaults_;
    std::shared_ptr<MainQueue> mainQueue_;
    const AudioDownloader& downloader_;
    std::vector<InstalledWhisperModel> installed_;
    std::map<std::string, Transfer> transfers_;
    std::optional<std::string> lastError_;
    // The model whose transfer failed with lastError_; once it is installed
    // after all, the error is old news.
    std::optional<std::string> lastErrorFileName_;
    std::map<std::string, std::jthread> tasks_;
    std::optional<std::string> selectedFileName_;
    std::string language_;
    Subscribers<> observers_;
    // Endings posted after the manager is gone find this expired.
    std::shared_ptr<WhisperModelManager*> self_;
};

}  // namespace velmarin
