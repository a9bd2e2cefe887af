#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmarin {

// How far an export is: episodes copied so far, or the folder being zipped.
struct ExportProgress {
    enum class Kind { copying, compressing };

    static ExportProgress copying(std::int64_t done, std::int64_t total) { return {Kind::copying, done, total}; }
    static ExportProgress compressing() { return {Kind::compressing, 0, 0}; }

    Kind kind = Kind::copying;
    std::int64_t done = 0;   // episodes handled (copying only)
    std::int64_t total = 0;  // episodes to handle (copying only)

    bool operator==(const ExportProgress&) const = default;

    // done / total while copying; none without a positive total and while compressing.
    std::optional<double> fraction() const;
    // "copying 3 of 12" or "compressing…".
    std::string summary() const;
};

}  // namespace velmarin
