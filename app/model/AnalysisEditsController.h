#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QObject>

#include "analysis/Analysis.h"
#include "analysis/AnalysisIndex.h"
#include "analysis/ManualAnalysis.h"
#include "model/AnalysisController.h"
#include "model/LibraryController.h"
#include "platform/BackgroundWork.h"

namespace velmarin::app {

// The copy-and-paste analysis (the text a user copies, the answer pasted
// back) and the edits of stored analysis values: renaming and merging values,
// dropping participants' names, applying alias rules to stored analyses.
// Each edit drops the model's copies of the podcast's settings and speaker
// registry first; every file write takes the podcast's write turn. Main
// thread only.
class AnalysisEditsController : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void()>;

    AnalysisEditsController(LibraryController& library, AnalysisController& analysis, BackgroundWork& work,
                            QObject* parent = nullptr);

    // The episode's copy-and-paste request, or AnalyzeError::unknownPodcast,
    // or the request's own errors (a missing transcript). Writes nothing.
    void manualRequest(const Uuid& podcast, const EpisodeRef& episode,
                       std::function<void(WorkResult<ManualAnalysis::Request>)> done);
    // Stores the pasted answer as the episode's analysis, with the podcast's
    // aliases applied and participants dropped, marked analysed with 0 tokens.
    // Every error, a refused write included, goes to `done`.
    void applyManualAnalysis(const Uuid& podcast, const ManualAnalysis::Request& request, const std::string& answer,
                             std::function<void(WorkResult<Analysis>)> done);
    // Replaces the values in every stored analysis and records them as
    // aliases of the new value; failures are shown.
    void renameValues(const Uuid& podcast, const std::string& dimension, const std::set<std::string>& from,
                      const std::string& to, Done done = {});
    // What dropParticipants would change; (0, 0) when nothing can be known.
    void participantDrops(const Uuid& podcast, const AnalyzerConfig& config,
                          std::function<void(AnalysisIndex::ParticipantDrops)> done);
    void dropParticipants(const Uuid& podcast, const AnalyzerConfig& config, Done done = {});
    // Saves the dimension's rules and applies them to the stored analyses.
    void updateAliasRules(const Uuid& podcast, const std::string& dimension, const std::vector<AliasRule>& rules,
                          Done done = {});

    // The podcast's analysis index, made on first use; none for a podcast
    // that can't be used. A new index has read nothing.
    std::shared_ptr<AnalysisIndex> analysisIndex(const Uuid& podcast);

    // Drops what the model holds of the podcast's files before an edit.
    void setDropCaches(std::function<void(const Uuid&)> drop) { dropCaches_ = std::move(drop); }

private:
    struct Edited;
    struct IndexEdit {
        LibraryEntry entry;
        std::shared_ptr<AnalysisIndex> index;
        PodcastLifetime lifetime;
    };
    PodcastLifetime beginEdit(const Uuid& podcast);
    // Begins an edit of the podcast's stored analyses; none, after calling
    // `done`, when the podcast can't be used.
    std::optional<IndexEdit> beginIndexEdit(const Uuid& podcast, Done& done);
    void edit(const Uuid& podcast, std::function<Edited(std::stop_token)> operation, std::function<void(Edited)> done);
    static void saveSettings(PodcastLifetime lifetime, const LibraryEntry& entry, std::stop_token stop, Edited& edited,
                             const std::function<void(AnalyzerConfig&)>& change);
    void settingsSaved(const Uuid& podcast, const Edited& edited);

    LibraryController& library_;
    AnalysisController& analysis_;
    BackgroundWork& work_;
    std::function<void(const Uuid&)> dropCaches_;
};

}  // namespace velmarin::app
