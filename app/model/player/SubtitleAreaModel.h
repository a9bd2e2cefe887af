#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QVariantList>

#include "rules/PlayerRules.h"
#include "transcription/SubtitleLayout.h"

namespace velmarin::app {

class BackgroundWork;

// The rolling captions over the speaker square: lays the playing episode's
// words out off the GUI thread, keeps the layout with the setting it was
// made for, and gives the rows to show at the current second. Main thread only.
class SubtitleAreaModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int second READ second WRITE setSecond NOTIFY shownChanged)
    // One entry per row, top first: {line: id or -1, words: [{id, text, lit}]}.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY shownChanged)
    Q_PROPERTY(bool hasWords READ hasWords NOTIFY shownChanged)
    // Rows of the shown layout; 0 while there is none.
    Q_PROPERTY(int rowCount READ rowCount NOTIFY shownChanged)

public:
    // Measures one text in the caption font, in points; made once per pass, on
    // the pass's thread.
    using MeasureMaker = std::function<SubtitleLayout::Measure()>;

    // Empty `measure`: the 15-point semibold system font.
    SubtitleAreaModel(BackgroundWork& work, MeasureMaker measure = {}, QObject* parent = nullptr);

    void setWords(std::string episode, std::vector<SubtitleWord> words);
    Q_INVOKABLE void setSize(double width, double height);
    int second() const { return static_cast<int>(second_); }
    void setSecond(int second);

    QVariantList rows() const;
    bool hasWords() const;
    int rowCount() const {
        const auto* shown = layout();
        return shown ? static_cast<int>(shown->rows()) : 0;
    }
    // The setting of the stored layout; none before the first pass ends.
    std::optional<PlayerRules::SubtitleSetting> layoutSetting() const;
    // The stored layout while it fits the current setting.
    const SubtitleLayout* layout() const;

signals:
    void shownChanged();

private:
    void relayout();

    BackgroundWork& work_;
    MeasureMaker measure_;
    std::string episode_;
    std::shared_ptr<const std::vector<SubtitleWord>> words_ = std::make_shared<std::vector<SubtitleWord>>();
    double width_ = 0;
    double height_ = 0;
    std::int64_t second_ = 0;
    std::optional<PlayerRules::SubtitleSetting> requested_;
    std::optional<std::pair<PlayerRules::SubtitleSetting, SubtitleLayout>> set_;
};

}  // namespace velmarin::app
