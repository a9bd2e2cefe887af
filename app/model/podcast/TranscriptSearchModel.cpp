/*
 * Searches one podcast's transcripts and flattens the hits into list rows. Setting the app model
 * or the podcast goes through restart(), which fetches the index, has a worker load it and polls
 * its progress. Typing, index changes and progress lead to scheduleSearch() and search(), whose
 * answer passes through nameAndShow() to setResult(), where result_ and rows_ are swapped in one
 * model reset. Late answers are held back by two guards: alive_ turns false when the model is
 * destroyed, and pending_ numbers the searches so that an answer with an older ticket is dropped.
 */
#include "model/podcast/TranscriptSearchModel.h"

#include <chrono>

#include <QDate>
#include <QLocale>
#include <QTimer>

#include "model/AppModel.h"
#include "platform/DateText.h"
#include "platform/EpisodeName.h"
#include "platform/QtText.h"
#include "rules/TranscriptRows.h"
#include "support/MediaTime.h"
#include "support/Text.h"

namespace velmarin::app {
namespace {

// pollProgress() arms itself again at this interval until the index is complete, so a filling
// index is read about four times a second.
constexpr int progressPollMilliseconds = 250;

QString dateText(const std::optional<std::chrono::sys_seconds>& instant) {
    return abbreviatedDate(instant, QStringLiteral("—"));
}

const char* contentName(TranscriptSearchRules::Content content) {
    using C = TranscriptSearchRules::Content;
    switch (content) {
    case C::indexing: return "indexing";
    case C::noTranscripts: return "noTranscripts";
    case C::prompt: return "prompt";
    case C::results: return "results";
    case C::noResults: break;
    }
    return "noResults";
}

}  // namespace

TranscriptSearchModel::TranscriptSearchModel(QObject* parent) : QAbstractListModel(parent) {
    // With this as the timer's context object, Qt drops a pending closure when the model is
    // destroyed. A replacement given to setAfter() may not do so, which is why the closures check
    // alive_ as well.
    after_ = [this](int milliseconds, std::function<void()> closure) {
        QTimer::singleShot(milliseconds, this, std::move(closure));
    };
}

// Closures still under way share this flag and read it before they touch a member.
TranscriptSearchModel::~TranscriptSearchModel() { *alive_ = false; }

int TranscriptSearchModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QHash<int, QByteArray> TranscriptSearchModel::roleNames() const {
    return {{KindRole, "kind"}, {EpisodeKeyRole, "episodeKey"}, {TitleRole, "title"}, {DateRole, "date"},
            {TimeRole, "time"}, {TimeTextRole, "timeText"},     {TextRole, "text"},   {MarkedTextRole, "markedText"}};
}

QVariant TranscriptSearchModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    // A row holds positions in result_, not pointers. They stay valid because setResult() rebuilds
    // the rows whenever it replaces the result.
    const EpisodeHits& episode = result_.episodes[row.episode];
    const TranscriptHit* hit = row.kind == Row::Kind::hit ? &episode.hits[row.hit] : nullptr;
    switch (role) {
    case KindRole:
        return row.kind == Row::Kind::episode ? QStringLiteral("episode")
               : hit                          ? QStringLiteral("hit")
                                              : QStringLiteral("more");
    case EpisodeKeyRole: return qs(episode.episodeKey);
    case TitleRole: {
        // A stored name counts only for a title that is blank once trimmed, the same test
        // nameAndShow() uses to collect keys. Without a stored name, the title and date go to
        // episodeName().
        const auto named = untitledNames_.find(episode.episodeKey);
        if (named != untitledNames_.end() && text::trimmedView(episode.episodeTitle).empty()) return qs(named->second);
        return qs(episodeName(episode.episodeTitle, episode.publishedAt, std::nullopt));
    }
    case DateRole: return dateText(episode.publishedAt);
    // Header and "more" rows give the time of the episode's first hit. With hits at 12.5 and 80.0
    // seconds the header gives 12.5, the second hit row 80.0, and an episode without hits 0.0.
    case TimeRole:
        if (hit) return hit->segment.start;
        return episode.hits.empty() ? 0.0 : episode.hits.front().segment.start;
    case TimeTextRole: return hit ? qs(MediaTime::text(hit->segment.start)) : QString();
    case TextRole:
        if (hit) return qs(hit->segment.text);
        if (row.kind == Row::Kind::more) return qs(TranscriptSearchRules::truncationRow(episode.truncated));
        return {};
    // Marks the words of the query that produced these hits; query_ may already hold newer text
    // that hasn't been searched.
    case MarkedTextRole: return hit ? qs(TranscriptRows::highlighted(hit->segment.text, result_.query)) : QString();
    default: return {};
    }
}

QObject* TranscriptSearchModel::appModelObject() const { return model_.data(); }

void TranscriptSearchModel::setAppModel(QObject* model) {
    // An object of another type casts to null, which clears the model just as passing null does.
    auto* appModel = qobject_cast<AppModel*>(model);
    if (appModel == model_) return;
    model_ = appModel;
    restart();
    emit appModelChanged();
}

void TranscriptSearchModel::setPodcastId(const QString& id) {
    if (id == podcastText_) return;
    podcastText_ = id;
    podcast_ = Uuid::parse(id.toStdString());
    restart();
    emit podcastIdChanged();
}

void TranscriptSearchModel::setQuery(const QString& query) {
    if (query == query_) return;
    query_ = query;
    emit queryChanged();
    // status() and content() read query_ directly, so they can change now, while the rows wait for
    // the search.
    emit stateChanged();
    scheduleSearch(TranscriptSearchRules::pauseMilliseconds);
}

QString TranscriptSearchModel::status() const {
    return qs(TranscriptSearchRules::status(index_, result_, query_.toStdString()));
}

QString TranscriptSearchModel::content() const {
    return QString::fromLatin1(contentName(TranscriptSearchRules::content(index_, result_, query_.toStdString())));
}

void TranscriptSearchModel::restart() {
    for (auto& connection : connections_) disconnect(connection);
    connections_.clear();
    // Makes the tickets of waiting and running searches stale, so no answer for the former podcast
    // can arrive in the new one's list.
    ++pending_;
    // Both are emptied before setResult(), which would otherwise read progress from the former
    // index.
    transcripts_.reset();
    index_.reset();
    setResult(TranscriptSearchResult::empty());
    if (!model_ || !podcast_) return;
    // No index for a podcast the library doesn't have: the spinner stays.
    transcripts_ = model_->results().transcriptIndex(*podcast_);
    if (!transcripts_) return;

    // A transcript the index took up or let go (once it re-read the episode,
    // not when its job ended), or an import here, changes what is searchable:
    // count again and search again at once.
    const auto again = [this] {
        // An index that has become incomplete again is polled again from here.
        pollProgress();
        scheduleSearch(0);
    };
    connections_.push_back(
        connect(&model_->library(), &LibraryController::transcriptIndexVersionsChanged, this, again));
    connections_.push_back(connect(&model_->library(), &LibraryController::importRevisionsChanged, this, again));
    loadIndex();
}

void TranscriptSearchModel::loadIndex() {
    // The copy keeps the index alive while the worker loads it, and lets the callback see whether
    // restart() has since taken another.
    auto transcripts = transcripts_;
    model_->work().run<bool>(
        [transcripts](std::stop_token) {
            transcripts->loadIfNeeded();
            return true;
        },
        [this, alive = alive_, transcripts](WorkResult<bool>) {
            // The flag has to be tested first: transcripts_ is a member and gone once the model is
            // destroyed.
            if (!*alive || transcripts != transcripts_) return;
            pollProgress();
            scheduleSearch(0);
        });
    // Reads the progress right away, so the counts are there before the load ends.
    pollProgress();
}

void TranscriptSearchModel::pollProgress() {
    if (!transcripts_) return;
    const auto progress = transcripts_->progress();
    const TranscriptSearchRules::IndexState state{progress.loaded, progress.total, progress.complete};
    // True on the first reading and whenever the loaded count differs. Going from 3 to 5 of 10
    // searches again; staying at 5 only arms the next poll.
    const bool grew = !index_ || index_->loaded != state.loaded;
    index_ = state;
    emit stateChanged();
    // A complete index ends the polling without a search from here: the load's callback and the
    // change handler in restart() schedule their own after calling this.
    if (state.complete) return;
    // While the index fills, the current query is searched again over what is there.
    if (grew && progress.loaded > 0) scheduleSearch(0);
    std::weak_ptr<bool> alive = alive_;
    auto transcripts = transcripts_;
    after_(progressPollMilliseconds, [this, alive, transcripts] {
        // Once restart() has taken another index, the comparison fails and this chain of polls
        // ends.
        if (auto flag = alive.lock(); flag && *flag && transcripts == transcripts_) pollProgress();
    });
}

void TranscriptSearchModel::scheduleSearch(int delay) {
    // Each call outdates the earlier ones. Typing "a" and then "ab" may take tickets 5 and 6; when
    // the first timer fires, pending_ is 6 and nothing is searched for "a".
    const std::uint64_t ticket = ++pending_;
    if (!model_ || !transcripts_) return;
    if (delay <= 0) {
        search();
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    after_(delay, [this, alive, ticket] {
        // A later keystroke restarted the pause.
        if (auto flag = alive.lock(); flag && *flag && ticket == pending_) search();
    });
}

void TranscriptSearchModel::search() {
    // Reads the ticket without raising it: the search belongs to the scheduleSearch() call that
    // led here.
    const std::uint64_t ticket = pending_;
    auto transcripts = transcripts_;
    // The worker gets its own copy, since query_ may change on the main thread meanwhile.
    std::string query = query_.toStdString();
    // The object's address in the key keeps the requests of two live models apart.
    model_->work().request<TranscriptSearchResult>(
        "transcript-search/" + std::to_string(reinterpret_cast<std::uintptr_t>(this)),
        [transcripts, query](std::stop_token stop) {
            return transcripts->search(query, TranscriptSearchRules::maxHitsPerEpisode,
                                       TranscriptSearchRules::maxEpisodes, stop);
        },
        [this, alive = alive_, ticket](WorkResult<TranscriptSearchResult> result) {
            // A newer search, or a stopped one, never replaces what is shown.
            if (!*alive || ticket != pending_ || !result.value) return;
            nameAndShow(std::move(*result.value), ticket);
        });
}

// A transcript keeps no audio address: an untitled episode is named from its
// stored record, as the table names it.
void TranscriptSearchModel::nameAndShow(TranscriptSearchResult result, std::uint64_t ticket) {
    std::vector<std::string> untitled;
    for (const auto& episode : result.episodes)
        if (text::trimmedView(episode.episodeTitle).empty()) untitled.push_back(episode.episodeKey);
    const auto entry = podcast_ ? model_->library().entry(*podcast_) : std::nullopt;
    // Nothing to look up, or no library entry to look it up in: the result is shown at once, and
    // names left from an earlier result are dropped.
    if (untitled.empty() || !entry) {
        untitledNames_.clear();
        setResult(std::move(result));
        return;
    }
    using Names = std::map<std::string, std::string>;
    PodcastLibrary& library = model_->library().library();
    model_->library().withPodcast<Names>(
        *podcast_, Names{},
        [&library, entry = *entry, untitled = std::move(untitled)](std::stop_token) {
            // Runs on the worker. A key without a stored episode is left out of the map, and
            // data() then falls back to the date.
            Names names;
            const auto store = library.store(entry);
            for (const auto& key : untitled)
                if (const auto episode = store->episodeRef(key)) names[key] = episodeName(*episode);
            return names;
        },
        [this, alive = alive_, ticket, result = std::move(result)](Names names) mutable {
            // Checked a second time because a newer search may have been scheduled while the names
            // were read.
            if (!*alive || ticket != pending_) return;
            // The names go in before setResult(), since views read the titles as soon as the reset
            // ends.
            untitledNames_ = std::move(names);
            setResult(std::move(result));
        });
}

void TranscriptSearchModel::setResult(TranscriptSearchResult result) {
    // The count beside the hits is of the transcripts the search went through;
    // the plain count follows it, never an older reading.
    if (transcripts_ && index_ && index_->complete) {
        const auto progress = transcripts_->progress();
        index_->loaded = progress.loaded;
        index_->total = progress.total;
    }
    beginResetModel();
    result_ = std::move(result);
    rows_.clear();
    for (std::size_t episode = 0; episode < result_.episodes.size(); ++episode) {
        // An episode with two hits and a truncated count of 3 gives four rows: header, hit, hit,
        // "more". With nothing truncated the last row is left out.
        rows_.push_back({Row::Kind::episode, episode, 0});
        for (std::size_t hit = 0; hit < result_.episodes[episode].hits.size(); ++hit) {
            rows_.push_back({Row::Kind::hit, episode, hit});
        }
        if (result_.episodes[episode].truncated > 0) rows_.push_back({Row::Kind::more, episode, 0});
    }
    endResetModel();
    emit stateChanged();
}

void TranscriptSearchModel::reveal(const QString& episodeKey, double seconds) {
    if (!model_ || !podcast_) return;
    // The random id makes a second request for the same place differ from the first. The searched
    // query goes along, not the text now in the field.
    model_->library().transcriptReveal.set(
        TranscriptReveal{Uuid::random(), *podcast_, episodeKey.toStdString(), seconds, result_.query});
    emit revealRequested(episodeKey, seconds);
}

}  // namespace velmarin::app
