/*
 * Offers the speech-to-text model manager and a checklist computed on demand, with one change
 * signal behind both properties.
 */
#pragma once

#include <memory>

#include <QObject>
#include <QString>

#include "library/SetupChecklist.h"
#include "transcription/WhisperModelManager.h"

namespace velmarin::app {

// Forward declarations are enough here because the class holds mere references to these
// controllers.
class AnalysisController;
class SpeakersController;
class NetworkController;

// The speech-to-text models and the first-run checklist. Main thread only.
class SetupController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString whisperModel READ whisperModelName NOTIFY changed)
    Q_PROPERTY(bool essentialsDone READ essentialsDone NOTIFY changed)

public:
    SetupController(std::unique_ptr<WhisperModelManager> whisperModels, const AnalysisController& analysis,
                    const SpeakersController& speakers, const NetworkController& network, QObject* parent = nullptr);
    ~SetupController() override;

    WhisperModelManager& whisperModels() { return *whisperModels_; }
    const WhisperModelManager& whisperModels() const { return *whisperModels_; }

    SetupChecklist setupChecklist() const;

    QString whisperModelName() const;
    // Builds the whole checklist at each read, so it can't go stale but isn't free in a tight
    // loop.
    bool essentialsDone() const { return setupChecklist().essentialsDone(); }

signals:
    // Anything the checklist reads changed.
    void changed();

private:
    // The manager is owned; the three controllers below are borrowed and must outlive this object.
    std::unique_ptr<WhisperModelManager> whisperModels_;
    const AnalysisController& analysis_;
    const SpeakersController& speakers_;
    const NetworkController& network_;
};

}  // namespace velmarin::app
