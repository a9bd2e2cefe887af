#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "analysis/AnalyzerDimension.h"
#include "rules/DimensionEditorRules.h"

namespace velmarin::app {

// The dimension editor sheet's state: one dimension being created or edited,
// the texts that follow its key and kind, and the finished dimension on
// confirm. A dimension goes in and out as a map in its stored JSON form. It
// never touches the settings: the sheet hands the result to whoever opened
// it. Main thread only.
class DimensionEditorModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isNew READ isNew NOTIFY changed)
    Q_PROPERTY(QString sectionTitle READ sectionTitle NOTIFY changed)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY changed)

    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY changed)
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY changed)
    // "people", "term", "number" or "boolean".
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY changed)
    Q_PROPERTY(QString instruction READ instruction WRITE setInstruction NOTIFY changed)
    Q_PROPERTY(QString allowlistText READ allowlistText WRITE setAllowlistText NOTIFY changed)
    Q_PROPERTY(bool isHidden READ isHidden WRITE setIsHidden NOTIFY changed)
    // Written by the switch: from then on it no longer follows the key and label.
    Q_PROPERTY(bool suggestsSpeakers READ suggestsSpeakers WRITE setSuggestsSpeakers NOTIFY changed)
    Q_PROPERTY(bool dropsParticipants READ dropsParticipants WRITE setDropsParticipants NOTIFY changed)
    Q_PROPERTY(bool showsColumn READ showsColumn WRITE setShowsColumn NOTIFY changed)
    // An emoji typed or picked after a mark replaces it.
    Q_PROPERTY(QString trueMark READ trueMark WRITE setTrueMark NOTIFY changed)
    Q_PROPERTY(QString falseMark READ falseMark WRITE setFalseMark NOTIFY changed)

    Q_PROPERTY(QString keyPlaceholder READ keyPlaceholder NOTIFY changed)
    Q_PROPERTY(QString keyCaption READ keyCaption NOTIFY changed)
    Q_PROPERTY(bool keyHasProblem READ keyHasProblem NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(QString kindHelp READ kindHelp NOTIFY changed)
    Q_PROPERTY(QString instructionPlaceholder READ instructionPlaceholder NOTIFY changed)
    Q_PROPERTY(QString instructionHelp READ instructionHelp NOTIFY changed)
    Q_PROPERTY(QString columnHelp READ columnHelp NOTIFY changed)
    Q_PROPERTY(QString leaveOutCaption READ leaveOutCaption NOTIFY changed)
    Q_PROPERTY(bool showsMarks READ showsMarks NOTIFY changed)
    Q_PROPERTY(bool showsAllowlist READ showsAllowlist NOTIFY changed)
    Q_PROPERTY(bool showsSpeakerSwitch READ showsSpeakerSwitch NOTIFY changed)
    Q_PROPERTY(bool showsLeaveOut READ showsLeaveOut NOTIFY changed)
    Q_PROPERTY(QString trueMarkShown READ trueMarkShown NOTIFY changed)
    Q_PROPERTY(QString falseMarkShown READ falseMarkShown NOTIFY changed)
    Q_PROPERTY(QString defaultTrueMark READ defaultTrueMark CONSTANT)
    Q_PROPERTY(QString defaultFalseMark READ defaultFalseMark CONSTANT)

public:
    explicit DimensionEditorModel(QObject* parent = nullptr);

    // A fresh sheet for `dimension` (its JSON form; a map that doesn't read
    // as a dimension opens a new empty one). `takenKeys` are the other
    // dimensions' keys, `participantLabels` the labels of the other
    // dimensions that list participants.
    Q_INVOKABLE void begin(const QVariantMap& dimension, bool isNew, const QStringList& takenKeys,
                           const QStringList& participantLabels);
    // The finished dimension in its JSON form, or an empty map while it can't
    // be saved; emits saved() with it.
    Q_INVOKABLE QVariantMap commit();

    // The dimension's JSON form and back.
    static QVariantMap toMap(const AnalyzerDimension& dimension);
    static std::optional<AnalyzerDimension> fromMap(const QVariantMap& map);

    bool isNew() const { return isNew_; }
    QString sectionTitle() const;
    QString confirmTitle() const;
    QString label() const { return QString::fromStdString(draft_.label); }
    void setLabel(const QString& label);
    QString key() const { return QString::fromStdString(draft_.key); }
    void setKey(const QString& key);
    QString kind() const;
    void setKind(const QString& kind);
    QString instruction() const { return QString::fromStdString(draft_.instruction); }
    void setInstruction(const QString& instruction);
    QString allowlistText() const { return QString::fromStdString(draft_.allowlistText); }
    void setAllowlistText(const QString& text);
    bool isHidden() const { return draft_.isHidden; }
    void setIsHidden(bool on);
    bool suggestsSpeakers() const { return draft_.suggestsSpeakers; }
    void setSuggestsSpeakers(bool on);
    bool dropsParticipants() const { return draft_.dropsParticipants; }
    void setDropsParticipants(bool on);
    bool showsColumn() const { return draft_.showsColumn; }
    void setShowsColumn(bool on);
    QString trueMark() const { return QString::fromStdString(draft_.trueMark); }
    void setTrueMark(const QString& mark);
    QString falseMark() const { return QString::fromStdString(draft_.falseMark); }
    void setFalseMark(const QString& mark);

    QString keyPlaceholder() const;
    QString keyCaption() const;
    bool keyHasProblem() const;
    bool canSave() const;
    QString kindHelp() const;
    QString instructionPlaceholder() const;
    QString instructionHelp() const;
    QString columnHelp() const;
    QString leaveOutCaption() const;
    bool showsMarks() const;
    bool showsAllowlist() const;
    bool showsSpeakerSwitch() const;
    bool showsLeaveOut() const;
    QString trueMarkShown() const;
    QString falseMarkShown() const;
    static QString defaultTrueMark();
    static QString defaultFalseMark();

    const DimensionEditorRules::Draft& draft() const { return draft_; }

signals:
    void changed();
    void saved(const QVariantMap& dimension);

private:
    // Applies an edit, following the key and label when their text changed.
    template <class Edit>
    void edit(Edit change);
    std::string followText() const;

    AnalyzerDimension original_;
    bool isNew_ = true;
    std::set<std::string> takenKeys_;
    std::vector<std::string> participantLabels_;
    DimensionEditorRules::Draft draft_;
};

}  // namespace velmarin::app
