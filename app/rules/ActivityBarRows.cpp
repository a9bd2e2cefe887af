#include "rules/ActivityBarRows.h"

#include <algorithm>

#include "support/Text.h"

namespace velmarin {

void sortExportsByTitle(std::vector<ActivityBarExport>& exports) {
    // UTF-8 bytes compare in code point order.
    std::vector<std::pair<std::string, ActivityBarExport>> keyed;
    keyed.reserve(exports.size());
    for (auto& item : exports) keyed.emplace_back(text::toNFC(item.title), std::move(item));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    exports.clear();
    for (auto& [key, item] : keyed) exports.push_back(std::move(item));
}

std::vector<ActivityBarRow> activityBarRows(const std::vector<std::pair<PipelineKind, std::int64_t>>& pipelines,
                                            bool hasRemoteJob, std::vector<ActivityBarExport> exports) {
    std::vector<ActivityBarRow> rows;
    if (hasRemoteJob) rows.push_back({ActivityBarRow::Kind::remoteWork, std::nullopt, std::nullopt, false});
    sortExportsByTitle(exports);
    for (const auto& item : exports)
        rows.push_back({ActivityBarRow::Kind::exportPackage, item.id, std::nullopt, false});
    for (const auto& [kind, total] : pipelines) {
        if (total > 0) rows.push_back({ActivityBarRow::Kind::pipeline, std::nullopt, kind, false});
    }
    for (std::size_t i = 0; i + 1 < rows.size(); ++i) rows[i].dividerAfter = true;
    return rows;
}

RemoteWorkText remoteWorkText(const RemoteJobStatus& job, bool declining) {
    RemoteWorkText text;
    text.workingFor = job.workingFor();
    text.activity = job.activity();
    text.tooltip = job.podcastTitle;
    const auto percent = job.percentText();
    if (job.state == RemoteJobState::accepted) {
        text.tail = "receiving the files";
    } else if (percent) {
        text.tail = *percent;
        text.tailTooltip = job.detail.value_or("");
        text.tailMonospaced = true;
    } else if (job.detail) {
        text.tail = *job.detail;
        text.tailMonospaced = true;
    }
    if (job.progress && *job.progress >= 0 && *job.progress <= 1) text.progress = job.progress;
    text.declineLabel = declining ? "Declining\u2026" : "Decline";
    text.declineEnabled = !declining;
    return text;
}

ExportRowText exportRowWriting(const std::string& title, const ExportProgress& progress) {
    ExportRowText text;
    text.line = "Exporting " + title;
    text.summary = progress.summary();
    text.progress = progress.fraction();
    return text;
}

ExportRowText exportRowWritten(const std::filesystem::path& package) {
    ExportRowText text;
    text.written = true;
    text.line = "Package written: " + package.filename().string();
    text.tooltip = package.string();
    return text;
}

}  // namespace velmarin
