#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "platform/FolderWatch.h"

namespace velmarin::app::testing {

// Remembers the folders it was given; the test says when one changed. The
// watches belong to the model, the shared state to the test.
class FakeFolderWatch final : public FolderWatch {
public:
    struct State {
        // What each live watch calls; a watch's entry goes with it.
        std::map<std::filesystem::path, std::function<void()>> watched;
        bool watches(const std::filesystem::path& folder) const { return watched.contains(folder); }
        // As a watch reports a change: on the main thread, outside any call of the model's.
        void change(const std::filesystem::path& folder) const {
            if (const auto found = watched.find(folder); found != watched.end()) found->second();
        }
    };

    explicit FakeFolderWatch(std::shared_ptr<State> state) : state_(std::move(state)) {}
    ~FakeFolderWatch() override {
        if (folder_) state_->watched.erase(*folder_);
    }

    void watch(const std::filesystem::path& folder, std::function<void()> changed) override {
        if (folder_) state_->watched.erase(*folder_);
        folder_ = folder;
        state_->watched[folder] = std::move(changed);
    }

    // For AppServices::folderWatch.
    static std::function<std::unique_ptr<FolderWatch>()> maker(std::shared_ptr<State> state) {
        return [state] { return std::make_unique<FakeFolderWatch>(state); };
    }

private:
    std::shared_ptr<State> state_;
    std::optional<std::filesystem::path> folder_;
};

}  // namespace velmarin::app::testing
