#pragma once

#include <array>
#include <memory>
#include <vector>

#include <QObject>

#include "pipeline/EpisodePipeline.h"
#include "support/Subscription.h"

namespace velmarin::app {

// The five episode pipelines, in their fixed order. Main thread only.
class PipelinesController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool anyRunning READ anyRunning NOTIFY changed)

public:
    explicit PipelinesController(QObject* parent = nullptr) : QObject(parent) {}
    ~PipelinesController() override;

    // Set once while the model is built.
    void adopt(std::shared_ptr<EpisodePipeline> pipeline);

    EpisodePipeline& downloads() const { return *pipelines_.at(0); }
    EpisodePipeline& transcriptions() const { return *pipelines_.at(1); }
    EpisodePipeline& diarizations() const { return *pipelines_.at(2); }
    EpisodePipeline& analyses() const { return *pipelines_.at(3); }
    EpisodePipeline& summaries() const { return *pipelines_.at(4); }
    // Downloads, transcriptions, diarizations, analyses, summaries.
    std::vector<std::shared_ptr<EpisodePipeline>> pipelines() const { return pipelines_; }

    bool anyRunning() const;
    // Stops every job; the model calls it as it goes.
    void stopAll();

signals:
    void changed();

private:
    std::vector<std::shared_ptr<EpisodePipeline>> pipelines_;
    std::vector<Subscription> observers_;
};

}  // namespace velmarin::app
