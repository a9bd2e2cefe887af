#pragma once

#include <exception>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "store/PodcastFileRevision.h"
#include "store/PodcastLifetime.h"
#include "support/Uuid.h"

namespace velmarin {

// Records a job's failure on its episode as one more write of the podcast:
// never for a cancellation or a conflict, and only while the result file is as
// the job found it. A failing mark is dropped, because the job's own error is
// the one to report. `mark` gets the error's text (`fallback` for anything
// that is not a std::exception).
void markFailure(PodcastLifetime& lifetime, const Uuid& podcast, std::stop_token token, const std::exception_ptr& error,
                 const PodcastFileRevision& revision, std::string_view fallback,
                 const std::function<void(const std::string& text)>& mark);

}  // namespace velmarin
