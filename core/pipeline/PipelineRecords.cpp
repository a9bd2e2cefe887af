/*
 * Gives work sent to other computers its ids and merges the pipelines' outstanding jobs into one
 * list.
 */
#include "pipeline/PipelineRecords.h"

#include <algorithm>

#include "pipeline/EpisodePipeline.h"

namespace velmarin {

// The kind comes first because one episode can be out for two kinds at once, which the job's id
// alone would not tell apart.
std::string SentOutJob::id() const {
    std::string text(PipelineKinds::rawValue(kind));
    text += '/';
    text += away.id();
    return text;
}

std::vector<SentOutJob> SentOutJob::collect(const std::vector<const EpisodePipeline*>& pipelines) {
    std::vector<SentOutJob> list;
    for (const auto* pipeline : pipelines) {
        // A null pipeline adds nothing.
        if (!pipeline) continue;
        for (const auto& entry : pipeline->outstanding()) list.push_back(SentOutJob{pipeline->kind(), entry});
    }
    std::ranges::stable_sort(list,
                             [](const SentOutJob& a, const SentOutJob& b) { return a.away.sentAt < b.away.sentAt; });
    return list;
}

}  // namespace velmarin
