/*
 * Serves transcript rows to a Qt list view and tells it which rows to redraw. A reset replaces
 * rows and speakers together, while the query, current match and playhead setters each change one
 * piece of state and announce just the role it affects. Marked-up text and time strings are not
 * stored: they are worked out from that state on each request, so the state has to be updated
 * before a signal goes out.
 */
#include "model/inspector/TranscriptRowsList.h"

#include "support/MediaTime.h"

namespace velmarin::app {

int TranscriptRowsList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant TranscriptRowsList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
    const auto at = static_cast<std::size_t>(index.row());
    const auto& row = rows_[at];
    switch (role) {
    case RowIDRole: return QString::fromStdString(row.id);
    case TextRole: return QString::fromStdString(TranscriptRows::highlighted(row.text, query_));
    case TimeRole: return QString::fromStdString(MediaTime::text(row.start));
    case StartRole: return row.start;
    case TurnRole: return row.turn;
    case SpeakerRole: return QString::fromStdString(row.speaker);
    // Speakers pair with rows by position, and the list may be shorter than the rows. With 5 rows
    // and 2 speakers, rows 2 to 4 get an empty label and the default colour.
    case LabelRole: return at < speakers_.size() ? QString::fromStdString(speakers_[at].label) : QString();
    case ColorRole: return at < speakers_.size() ? speakers_[at].color : 7;
    case CurrentRole: return current_ == at;
    case PlayingRole: return playhead_ && TranscriptRows::isPlaying(row.start, row.end, *playhead_);
    default: return {};
    }
}

QHash<int, QByteArray> TranscriptRowsList::roleNames() const {
    return {{RowIDRole, "rowId"},     {TextRole, "richText"},   {TimeRole, "timeText"}, {StartRole, "start"},
            {TurnRole, "turn"},       {SpeakerRole, "speaker"}, {LabelRole, "label"},   {ColorRole, "colorIndex"},
            {CurrentRole, "current"}, {PlayingRole, "playing"}};
}

void TranscriptRowsList::reset(const std::vector<TranscriptRows::Row>& rows, std::vector<Speaker> speakers) {
    const bool countChanges = rows.size() != rows_.size();
    beginResetModel();
    rows_ = rows;
    speakers_ = std::move(speakers);
    // The match is stored as a row position, which means nothing among the new rows, so setCurrent
    // has to be called again after a reset. The query and playhead are kept and apply to the new
    // rows.
    current_.reset();
    endResetModel();
    if (countChanges) emit countChanged();
}

void TranscriptRowsList::setQuery(const std::string& query) {
    if (query == query_) return;
    query_ = query;
    // Without the check, an empty list would announce a range ending at row -1.
    if (!rows_.empty()) emit dataChanged(index(0), index(count() - 1), {TextRole});
}

void TranscriptRowsList::setCurrent(const std::optional<std::string>& id) {
    std::optional<std::size_t> found;
    if (id) {
        for (std::size_t at = 0; at < rows_.size(); ++at) {
            if (rows_[at].id == *id) {
                found = at;
                break;
            }
        }
    }
    if (found == current_) return;
    const auto before = current_;
    current_ = found;
    if (before) changed(*before, {CurrentRole});
    if (found) changed(*found, {CurrentRole});
}

void TranscriptRowsList::setPlayhead(std::optional<double> seconds) {
    if (seconds == playhead_) return;
    const auto before = playhead_;
    playhead_ = seconds;
    // Tests each row at the old and the new time and announces just those whose answer flips, so a
    // tick within one row redraws nothing.
    for (std::size_t at = 0; at < rows_.size(); ++at) {
        const auto& row = rows_[at];
        const bool was = before && TranscriptRows::isPlaying(row.start, row.end, *before);
        const bool is = seconds && TranscriptRows::isPlaying(row.start, row.end, *seconds);
        if (was != is) changed(at, {PlayingRole});
    }
}

void TranscriptRowsList::changed(std::size_t row, const QList<int>& roles) {
    const auto at = index(static_cast<int>(row));
    emit dataChanged(at, at, roles);
}

}  // namespace velmarin::app
