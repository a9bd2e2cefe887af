#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "packages/ExportProgress.h"
#include "pipeline/PipelineKind.h"
#include "remote/RemoteJobStatus.h"
#include "support/Uuid.h"

namespace velmarin {

// Which rows the activity bar lists, in which order, and where dividers go.
struct ActivityBarRow {
    enum class Kind { remoteWork, exportPackage, pipeline };
    Kind kind = Kind::pipeline;
    std::optional<Uuid> exportID;          // export rows
    std::optional<PipelineKind> pipeline;  // pipeline rows
    bool dividerAfter = false;

    bool operator==(const ActivityBarRow&) const = default;
};

struct ActivityBarExport {
    Uuid id;  // the podcast's
    std::string title;
};

// The pipelines in their fixed order with their batch totals. An empty result
// means the bar is absent.
std::vector<ActivityBarRow> activityBarRows(const std::vector<std::pair<PipelineKind, std::int64_t>>& pipelines,
                                            bool hasRemoteJob, std::vector<ActivityBarExport> exports);

// Export titles by plain text order (code points after canonical composition,
// so capitals come first); equal titles keep their order.
void sortExportsByTitle(std::vector<ActivityBarExport>& exports);

// The texts of the row of a job this computer runs for another.
struct RemoteWorkText {
    std::string workingFor;
    std::string activity;
    std::string tooltip;              // the podcast's title
    std::optional<std::string> tail;  // after "·"
    std::string tailTooltip;
    bool tailMonospaced = false;
    std::optional<double> progress;  // none: indeterminate
    std::string declineLabel;
    bool declineEnabled = true;
};
RemoteWorkText remoteWorkText(const RemoteJobStatus& job, bool declining);

// The texts of the row of one package export.
struct ExportRowText {
    bool written = false;
    std::string line;                // "Exporting {title}" or "Package written: {file}"
    std::string summary;             // writing: the progress's summary
    std::optional<double> progress;  // writing: none is indeterminate
    std::string tooltip;             // written: the package's path
};
ExportRowText exportRowWriting(const std::string& title, const ExportProgress& progress);
ExportRowText exportRowWritten(const std::filesystem::path& package);

}  // namespace velmarin
