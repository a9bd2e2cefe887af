/*
 * Writes a podcast's package in the background and keeps its row in the sharing controller's
 * exports table in step. The row becomes Writing before the work starts, and progress steps update
 * it. The end turns it into Written, or puts back what was there before. A podcast whose package
 * is still being written is refused, and done is called on refusal, failure and success alike.
 */
#include "model/AppModel.h"
#include "model/LeasedWork.h"
#include "packages/LibraryPackages.h"

#include <stdexcept>

namespace velmarin::app {

void AppModel::exportPackage(const Uuid& podcast, const std::filesystem::path& destination, bool reveal,
                             std::function<void()> done) {
    const auto entry = library_->entry(podcast);
    auto& exports = sharing_->exports;
    const auto earlier = exports->find(podcast);
    const bool writing = sharing_->writesPackage(podcast);
    if (!entry || writing) {
        // A second export of the same podcast waits for none: it is refused aloud.
        if (entry && writing) {
            library_->present(std::make_exception_ptr(std::runtime_error(
                                  "Its package is still being written. Export again once that one is done.")),
                              "Couldn't export " + entry->title);
        }
        if (done) done();
        return;
    }
    // Copied before the next line overwrites the row, since an export that fails has to restore
    // it.
    const auto previous = earlier == exports->end() ? std::nullopt : std::optional<ExportActivity>(earlier->second);
    exports.change([&](auto& table) { table[podcast] = ExportActivity{entry->title, ExportActivity::Writing{}}; });

    // Progress comes from the export's thread; it lands while the model lives
    // and the export is still being written.
    const auto queue = services_.mainQueue;
    const auto box = setupBox_;
    auto progress = [queue, box, podcast](const ExportProgress& step) {
        queue->post([box, podcast, step] {
            const auto model = box->model;
            if (!model) return;
            auto& table = model->sharing().exports;
            const auto found = table->find(podcast);
            // A step can land after the export has ended. Without this test the change below would
            // turn a Written row back to Writing, or create a row that had been erased.
            if (found == table->end() || !std::holds_alternative<ExportActivity::Writing>(found->second.stage)) return;
            table.change([&](auto& rows) { rows[podcast].stage = ExportActivity::Writing{step}; });
        });
    };
    PodcastLibrary& library = *services_.library;
    runLeased<bool>(
        *work_, library.lifetime(), podcast,
        [&library, entry = *entry, destination, progress](std::stop_token stop) {
            LibraryPackages::exportPackage(library, entry, destination, PackageOptions::everything(), progress, stop);
            return true;
        },
        [this, podcast, title = entry->title, destination, reveal, previous,
         done = std::move(done)](std::optional<WorkResult<bool>> result) {
            if (result && result->value) {
                sharing_->exports.change([&](auto& table) {
                    table[podcast] = ExportActivity{title, ExportActivity::Written{destination}};
                });
                trace("export: written " + destination.string());
                if (reveal) revealInFileManager(destination, false);
            } else {
                sharing_->exports.change([&](auto& table) {
                    // When a second export fails after a first one succeeded, the row shows the
                    // first file as Written again. A first export that fails leaves no row.
                    if (previous) {
                        table[podcast] = *previous;
                    } else {
                        table.erase(podcast);
                    }
                });
                // An empty result has no error to show, so the row is restored without an alert.
                if (result) library_->present(result->error, "Couldn't export " + title);
            }
            if (done) done();
        });
}

}  // namespace velmarin::app
