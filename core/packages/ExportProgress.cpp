/*
 * Gives an export's progress as a fraction or a short text.
 */
#include "packages/ExportProgress.h"

namespace velmarin {

std::optional<double> ExportProgress::fraction() const {
    if (kind != Kind::copying || total <= 0) return std::nullopt;
    // Converted before dividing: 3 of 12 gives 0.25, not 0.
    return static_cast<double>(done) / static_cast<double>(total);
}

std::string ExportProgress::summary() const {
    if (kind == Kind::compressing) return "compressing…";
    return "copying " + std::to_string(done) + " of " + std::to_string(total);
}

}  // namespace velmarin
