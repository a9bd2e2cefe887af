/*
 * Counts clusters either by weight or by how many win a row of gamma; the second count falls back
 * to the first when no row can name a winner.
 */
#include "speech/engine/EngineRecords.h"

#include <set>

namespace velmarin {

int VBxOutput::activeClusterCount() const {
    if (pi.empty()) return numClusters;
    int count = 0;
    for (double weight : pi)
        if (weight > activeClusterEpsilon)  // NaN does not count
            ++count;
    return count;
}

int VBxOutput::assignedClusterCount() const {
    if (gamma.empty()) return activeClusterCount();
    std::set<std::size_t> winners;
    for (const auto& row : gamma) {
        if (row.empty()) continue;
        std::size_t best = 0;
        for (std::size_t k = 1; k < row.size(); ++k)
            if (row[k] > row[best]) best = k;
        winners.insert(best);
    }
    return winners.empty() ? activeClusterCount() : static_cast<int>(winners.size());
}

}  // namespace velmarin
