/*
 * Writes a job's error as a mutation of its podcast, and swallows whatever that write throws.
 */
#include "pipeline/FailureMark.h"

#include "support/CancellationError.h"
#include "support/ErrorText.h"

namespace velmarin {

void markFailure(PodcastLifetime& lifetime, const Uuid& podcast, std::stop_token token, const std::exception_ptr& error,
                 const PodcastFileRevision& revision, std::string_view fallback,
                 const std::function<void(const std::string& text)>& mark) {
    if (isCancellation(error) || isMutationConflict(error)) return;
    try {
        lifetime.mutate(podcast, std::move(token), [&] {
            // Checked inside the mutation and before the mark, so a result file that has changed
            // stops the write.
            revision.validate();
            mark(errorText(error, fallback));
        });
    } catch (...) {}
}

}  // namespace velmarin
