#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/FolderWatch.h"

namespace velmarin::app::testing {

// Remembers the folder it was given; the test says when that folder changed.
// The watch belongs to the model, the shared state to the test.
class FakeFolderWatch final : public FolderWatch {
public:
    struct State {
        std::optional<std::filesystem::path> folder;
        std::function<void()> changed;  // empty once the watch is gone
        // As a watch reports a change: on the main thread, outside any call of the model's.
        void change() const {
            if (changed) changed();
        }
    };

    explicit FakeFolderWatch(std::shared_ptr<State> state) : state_(std::move(state)) {}
    ~FakeFolderWatch() override { state_->changed = nullptr; }

    void watch(const std::filesystem::path& folder, std::function<void()> changed) override {
        state_->folder = folder;
        state_->changed = std::move(changed);
    }

    // For AppServices::folderWatch.
    static std::function<std::unique_ptr<FolderWatch>()> maker(std::shared_ptr<State> state) {
        return [state] { return std::make_unique<FakeFolderWatch>(state); };
    }

private:
    std::shared_ptr<State> state_;
};

}  // namespace velmarin::app::testing
