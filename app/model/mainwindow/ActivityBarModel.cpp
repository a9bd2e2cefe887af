/*
 * Builds the activity bar's rows from the pipelines, the package exports and the remote job, and
 * keeps a view in step with them. Change signals lead to a rebuild of the complete list, which is
 * then merged into the shown rows by key, so that a row that stays is updated in place instead of
 * being replaced. The commands coming back from the view carry a pipeline kind or podcast id as
 * text; they look the target up again at that moment and do nothing if it is gone.
 */
#include "model/mainwindow/ActivityBarModel.h"

#include <algorithm>
#include <variant>

#include <QVariantList>

#include "model/AppModel.h"
#include "platform/QtText.h"
#include "rules/PipelineRowText.h"

namespace velmarin::app {

namespace {

// A missing text becomes an empty string, not an invalid QVariant, so the view gets a string for
// these entries either way.
QVariant optionalText(const std::optional<std::string>& text) {
    return text ? QVariant(qs(*text)) : QVariant(QString());
}

QString kindName(ActivityBarRow::Kind kind) {
    switch (kind) {
    case ActivityBarRow::Kind::remoteWork: return QStringLiteral("remote");
    case ActivityBarRow::Kind::exportPackage: return QStringLiteral("export");
    case ActivityBarRow::Kind::pipeline: return QStringLiteral("pipeline");
    }
    return {};
}

}  // namespace

ActivityBarModel::ActivityBarModel(AppModel& model, QObject* parent) : QAbstractListModel(parent), model_(model) {
    connect(&model_.pipelines(), &PipelinesController::changed, this, &ActivityBarModel::refresh);
    connect(&model_.sharing(), &SharingController::exportsChanged, this, &ActivityBarModel::refresh);
    connect(&model_.analysis(), &AnalysisController::usageChanged, this, &ActivityBarModel::refresh);
    // A computer renamed while it runs a job renames that job's line.
    // The pool changes at every scan: only a changed text is worth a refresh.
    poolObserver_ = model_.pool().subscribe([this] {
        const auto next = build();
        // The four-iterator form of std::equal also compares lengths, so a row added or removed
        // counts as a difference and never reads past the shorter list.
        const bool same = std::equal(next.begin(), next.end(), rows_.begin(), rows_.end(),
                                     [](const Row& a, const Row& b) { return a.key == b.key && a.texts == b.texts; });
        if (!same) refresh();
    });
    // Filled directly, without insert signals, because no view can be attached during
    // construction. The remote hooks are still empty here, so a remote row can appear at the
    // earliest with setRemoteWork.
    rows_ = build();
}

ActivityBarModel::~ActivityBarModel() = default;

void ActivityBarModel::setRemoteWork(RemoteWork remote) {
    remote_ = std::move(remote);
    refresh();
}

// Collects the three sources, lets activityBarRows choose the rows and their order, then gives
// each a key and its texts. It changes nothing in the model, which lets the pool observer build a
// list merely to compare it.
std::vector<ActivityBarModel::Row> ActivityBarModel::build() const {
    std::vector<std::pair<PipelineKind, std::int64_t>> totals;
    for (const auto& pipeline : model_.pipelines().pipelines())
        totals.emplace_back(pipeline->kind(), pipeline->batchTotal());
    std::vector<ActivityBarExport> exports;
    for (const auto& [id, activity] : model_.sharing().exports.get()) exports.push_back({id, activity.title});
    // The function is empty until setRemoteWork has been called, and calling an empty
    // std::function throws, so it is tested first.
    const bool remote = remote_.currentJob && remote_.currentJob().has_value();

    std::vector<Row> rows;
    for (const auto& row : activityBarRows(totals, remote, std::move(exports))) {
        Row made{row, {}, {}};
        switch (row.kind) {
        case ActivityBarRow::Kind::remoteWork:
            made.key = QStringLiteral("remote");
            made.texts = remoteTexts();
            break;
        case ActivityBarRow::Kind::exportPackage:
            // The prefix keeps keys of different kinds apart, and the id keeps them apart within a
            // kind. refresh matches rows by this key alone, so it must not contain anything that
            // changes while the row stays, such as a title or progress.
            made.key = QStringLiteral("export:") + qs(row.exportID->text());
            made.texts = exportTexts(*row.exportID);
            break;
        case ActivityBarRow::Kind::pipeline:
            made.key = QStringLiteral("pipeline:") + qs(std::string(PipelineKinds::rawValue(*row.pipeline)));
            made.texts = pipelineTexts(*row.pipeline);
            break;
        }
        rows.push_back(std::move(made));
    }
    return rows;
}

QVariantMap ActivityBarModel::pipelineTexts(PipelineKind kind) const {
    for (const auto& pipeline : model_.pipelines().pipelines()) {
        if (pipeline->kind() != kind) continue;
        auto state = PipelineRowState::of(*pipeline, model_.analysis().usage());
        // The name is asked of the pool at each build instead of being kept from the job's start.
        // That is what makes a rename change the texts, which the pool observer then detects.
        for (auto& away : state.outstanding) away.remoteName = model_.pool().nameOf(away.remoteID, away.remoteName);
        const auto text = pipelineRowText(state);
        QVariantList lines;
        for (const auto& line : text.lines) {
            lines.append(QVariantMap{{QStringLiteral("symbol"), qs(line.symbol)},
                                     {QStringLiteral("place"), qs(line.place)},
                                     {QStringLiteral("job"), qs(line.job)},
                                     {QStringLiteral("detail"), optionalText(line.detail)}});
        }
        QVariantList failures;
        for (const auto& failure : text.failures) {
            failures.append(QVariantMap{{QStringLiteral("job"), qs(failure.job)},
                                        {QStringLiteral("message"), qs(failure.message)}});
        }
        return {{QStringLiteral("kind"), qs(std::string(PipelineKinds::rawValue(kind)))},
                {QStringLiteral("running"), pipeline->isRunning()},
                {QStringLiteral("symbol"), qs(text.symbol)},
                {QStringLiteral("counts"), qs(text.counts)},
                {QStringLiteral("starting"), text.starting},
                {QStringLiteral("here"), text.here},
                {QStringLiteral("current"), optionalText(text.current)},
                {QStringLiteral("detail"), optionalText(text.detail)},
                {QStringLiteral("session"), optionalText(text.session)},
                {QStringLiteral("lines"), lines},
                {QStringLiteral("note"), optionalText(text.newestNote)},
                {QStringLiteral("progress"), text.batchProgress},
                {QStringLiteral("summary"), qs(text.summary)},
                {QStringLiteral("failuresLabel"), qs(text.failuresLabel)},
                {QStringLiteral("failures"), failures},
                {QStringLiteral("failuresHeight"), text.failuresListHeight}};
    }
    // No pipeline of this kind is left, so the row gets an empty map.
    return {};
}

QVariantMap ActivityBarModel::exportTexts(const Uuid& podcast) const {
    const auto& exports = model_.sharing().exports.get();
    const auto found = exports.find(podcast);
    if (found == exports.end()) return {};
    const auto& activity = found->second;
    ExportRowText text;
    if (const auto* writing = std::get_if<ExportActivity::Writing>(&activity.stage)) {
        text = exportRowWriting(activity.title, writing->progress);
    } else {
        // Whatever is not Writing is taken to be Written; std::get would throw for another stage,
        // so a new stage needs its own branch here.
        text = exportRowWritten(std::get<ExportActivity::Written>(activity.stage).location);
    }
    // Unknown progress and zero progress both give a progress of 0, and "determinate" tells them
    // apart: false for a missing value, true for a real 0.
    return {{QStringLiteral("podcast"), qs(podcast.text())},
            {QStringLiteral("written"), text.written},
            {QStringLiteral("line"), qs(text.line)},
            {QStringLiteral("summary"), qs(text.summary)},
            {QStringLiteral("determinate"), text.progress.has_value()},
            {QStringLiteral("progress"), text.progress.value_or(0)},
            {QStringLiteral("tooltip"), qs(text.tooltip)}};
}

QVariantMap ActivityBarModel::remoteTexts() const {
    // The job is fetched afresh, not handed over by build, so its absence is handled here too and
    // gives an empty map.
    const auto job = remote_.currentJob ? remote_.currentJob() : std::nullopt;
    if (!job) return {};
    const auto text = remoteWorkText(*job, remote_.declining && remote_.declining());
    return {{QStringLiteral("workingFor"), qs(text.workingFor)},
            {QStringLiteral("activity"), qs(text.activity)},
            {QStringLiteral("tooltip"), qs(text.tooltip)},
            {QStringLiteral("tail"), optionalText(text.tail)},
            {QStringLiteral("tailTooltip"), qs(text.tailTooltip)},
            {QStringLiteral("determinate"), text.progress.has_value()},
            {QStringLiteral("progress"), text.progress.value_or(0)},
            {QStringLiteral("declineLabel"), qs(text.declineLabel)},
            {QStringLiteral("declineEnabled"), text.declineEnabled}};
}

// Merges in two passes. With rows A, B, C and a new list A, D, C, the first pass removes B and
// leaves A, C; the second updates A, inserts D at 1 because C stands there, then finds C at 2 and
// updates it. This needs unique keys and survivors in unchanged order, since no row is ever moved.
void ActivityBarModel::refresh() {
    auto next = build();
    const bool wasEmpty = rows_.empty();
    // Rows that went away, from the back so the rows before keep their places.
    for (int i = static_cast<int>(rows_.size()) - 1; i >= 0; --i) {
        const auto& key = rows_[static_cast<std::size_t>(i)].key;
        const bool stays = std::any_of(next.begin(), next.end(), [&](const Row& row) { return row.key == key; });
        if (stays) continue;
        // Qt requires each change of rows_ to sit between its begin and end calls, with the
        // positions valid at that moment, so rows go one at a time.
        beginRemoveRows({}, i, i);
        rows_.erase(rows_.begin() + i);
        endRemoveRows();
    }
    // The rest keep their relative order, so new rows slot in by position.
    for (std::size_t i = 0; i < next.size(); ++i) {
        if (i < rows_.size() && rows_[i].key == next[i].key) {
            rows_[i] = next[i];
            continue;
        }
        beginInsertRows({}, static_cast<int>(i), static_cast<int>(i));
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(i), next[i]);
        endInsertRows();
    }
    // Updates in place were silent until now, so one signal without a role list covers all roles
    // of all rows, freshly inserted ones included.
    if (!rows_.empty()) emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1));
    // Compared with the state before the merge: going from one row to a different one passes
    // through an empty list but does not count as a change.
    if (wasEmpty != rows_.empty()) emit emptyChanged();
}

int ActivityBarModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ActivityBarModel::data(const QModelIndex& index, int role) const {
    // Besides validity this checks that the index belongs to this model and lies within its rows,
    // so the lookup below needs no range check.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const auto& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case KindRole: return kindName(row.row.kind);
    case KeyRole: return row.key;
    case DividerRole: return row.row.dividerAfter;
    case RowRole: return row.texts;
    default: return {};
    }
}

QHash<int, QByteArray> ActivityBarModel::roleNames() const {
    return {{KindRole, "rowKind"}, {KeyRole, "rowKey"}, {DividerRole, "dividerAfter"}, {RowRole, "row"}};
}

namespace {

// Turns the view's text back into a pipeline. An unknown kind and a kind without a pipeline both
// give null; the shared pointer keeps the pipeline alive during the caller's command.
std::shared_ptr<EpisodePipeline> pipelineOf(AppModel& model, const QString& kind) {
    const auto wanted = PipelineKinds::fromRaw(kind.toStdString());
    if (!wanted) return nullptr;
    for (const auto& pipeline : model.pipelines().pipelines()) {
        if (pipeline->kind() == *wanted) return pipeline;
    }
    return nullptr;
}

std::optional<Uuid> podcastOf(const QString& text) { return Uuid::parse(text.toStdString()); }

}  // namespace

void ActivityBarModel::stopPipeline(const QString& kind) {
    if (auto pipeline = pipelineOf(model_, kind)) pipeline->stop();
}

void ActivityBarModel::clearSummary(const QString& kind) {
    if (auto pipeline = pipelineOf(model_, kind)) pipeline->clearSummary();
}

void ActivityBarModel::clearExport(const QString& podcast) {
    const auto id = podcastOf(podcast);
    if (!id) return;
    const auto& exports = model_.sharing().exports.get();
    const auto found = exports.find(*id);
    if (found == exports.end() || std::holds_alternative<ExportActivity::Writing>(found->second.stage)) return;
    // The table from get() is read-only, so the removal goes through change(). The iterator found
    // above is not used after this point.
    model_.sharing().exports.change([&](auto& table) { table.erase(*id); });
}

void ActivityBarModel::revealExport(const QString& podcast) {
    const auto id = podcastOf(podcast);
    if (!id) return;
    const auto& exports = model_.sharing().exports.get();
    const auto found = exports.find(*id);
    if (found == exports.end()) return;
    // Just a written export has a location to show; for one still being written the call does
    // nothing.
    if (const auto* written = std::get_if<ExportActivity::Written>(&found->second.stage))
        model_.revealInFileManager(written->location);
}

void ActivityBarModel::decline() {
    if (remote_.decline) remote_.decline();
}

}  // namespace velmarin::app
