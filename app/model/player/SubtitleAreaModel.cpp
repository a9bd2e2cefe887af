/*
 * Lays caption words out in the background and turns the finished layout into rows for the current
 * second. setWords() and setSize() lead to relayout(), which derives a setting from the episode,
 * word count and size and requests a pass only when that setting changes. requested_ is the
 * setting wanted now, while set_ holds the last accepted layout with its own setting. layout()
 * answers only when the two agree, so there are no rows in between. A new second needs no pass,
 * just a signal.
 */
#include "model/player/SubtitleAreaModel.h"

#include <cmath>
#include <map>

#include <QFont>
#include <QFontMetricsF>
#include <QVariantMap>

#include "platform/BackgroundWork.h"

namespace velmarin::app {

namespace {

SubtitleLayout::Measure captionFontMeasure() {
    auto metrics = std::make_shared<QFontMetricsF>([] {
        QFont font;
        font.setPixelSize(15);
        font.setWeight(QFont::DemiBold);
        return font;
    }());
    return [metrics](std::string_view text) {
        // The size is passed along because a string_view need not end in a null character.
        return metrics->horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    };
}

}  // namespace

SubtitleAreaModel::SubtitleAreaModel(BackgroundWork& work, MeasureMaker measure, QObject* parent)
    : QObject(parent), work_(work), measure_(measure ? std::move(measure) : MeasureMaker(captionFontMeasure)) {}

void SubtitleAreaModel::setWords(std::string episode, std::vector<SubtitleWord> words) {
    if (episode == episode_ && words == *words_) return;
    episode_ = std::move(episode);
    // Replaced by a new vector, never changed in place: a pass still running shares the old one
    // and reads it on another thread.
    words_ = std::make_shared<const std::vector<SubtitleWord>>(std::move(words));
    relayout();
}

void SubtitleAreaModel::setSize(double width, double height) {
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    relayout();
}

void SubtitleAreaModel::setSecond(int second) {
    if (second == second_) return;
    second_ = second;
    emit shownChanged();
}

void SubtitleAreaModel::relayout() {
    // The pass below uses the width and rows of this setting, not width_ and height_, so a layout
    // matches the key it is stored under.
    auto setting = PlayerRules::SubtitleSetting::of(episode_, static_cast<std::int64_t>(words_->size()), width_,
                                                    height_);
    // Same key: the layout made (or being made) for it still holds.
    if (setting == requested_) return;
    // Asked before requested_ changes, because layout() compares against it. The signal below then
    // takes the outdated captions away at once instead of when the new pass ends.
    const bool wasShown = layout() != nullptr;
    requested_ = setting;
    if (wasShown) emit shownChanged();
    // The work captures copies and a shared pointer but not `this`, as it runs off the GUI thread;
    // only the result handler touches members.
    work_.request<SubtitleLayout>(
        "subtitle-layout",
        [words = words_, measure = measure_, width = setting.width, rows = setting.rows](std::stop_token) {
            // Each distinct text is measured once per pass, rounded up to whole points.
            std::map<std::string, double, std::less<>> widths;
            const auto raw = measure();
            return SubtitleLayout(*words, static_cast<double>(width), rows, PlayerRules::subtitleSpace,
                                  Subtitles::lifetime, [&](std::string_view text) {
                                      // The transparent std::less<> lets the map be searched by
                                      // string_view, so a string is built only for a text not yet
                                      // measured.
                                      const auto known = widths.find(text);
                                      if (known != widths.end()) return known->second;
                                      const double measured = std::ceil(raw(text));
                                      widths.emplace(std::string(text), measured);
                                      return measured;
                                  });
        },
        [this, setting](WorkResult<SubtitleLayout> result) {
            // A result whose setting has been replaced meanwhile is dropped, as is a pass that
            // gave no value.
            if (!result.value || setting != requested_) return;
            set_.emplace(setting, std::move(*result.value));
            emit shownChanged();
        });
}

// Can name an older setting than the one requested, at a time when layout() gives null.
std::optional<PlayerRules::SubtitleSetting> SubtitleAreaModel::layoutSetting() const {
    if (!set_) return std::nullopt;
    return set_->first;
}

const SubtitleLayout* SubtitleAreaModel::layout() const {
    if (!set_ || set_->first != requested_) return nullptr;
    return &set_->second;
}

bool SubtitleAreaModel::hasWords() const {
    const auto* shown = layout();
    return shown && shown->hasWords(second_);
}

QVariantList SubtitleAreaModel::rows() const {
    QVariantList rows;
    const auto* shown = layout();
    if (!shown) return rows;
    for (const auto& line : shown->rows(second_)) {
        QVariantList words;
        if (line) {
            for (const auto& word : line->words) {
                words.append(QVariantMap{{"id", static_cast<qint64>(word.id)},
                                         {"text", QString::fromStdString(word.text)},
                                         {"lit", shown->isLit(word, second_)}});
            }
        }
        // A row without a line is still added, with id -1 and no words, so the other rows keep
        // their places.
        rows.append(QVariantMap{{"line", line ? static_cast<qint64>(line->id) : qint64(-1)}, {"words", words}});
    }
    return rows;
}

}  // namespace velmarin::app
