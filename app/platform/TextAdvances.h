#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QString>

namespace velmarin::app {

// How far texts advance in one font, each text shaped once: a table fits a
// column to its widest cell without shaping every row's text again. The
// figures are those of QML's FontMetrics.advanceWidth in the same font.
// Main thread only.
class TextAdvances {
public:
    explicit TextAdvances(const QFont& font) : font_(font), metrics_(font) {}

    const QFont& font() const { return font_; }
    // Pixels; 0 for an empty text.
    qreal of(const QString& text);

private:
    QFont font_;
    QFontMetricsF metrics_;
    QHash<QString, qreal> known_;
};

}  // namespace velmarin::app
