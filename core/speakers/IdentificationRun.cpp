/*
 * Settles the list and the starting index in the constructor; afterwards only previous and next
 * change the index, and both check the bounds first.
 */
#include "speakers/IdentificationRun.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace velmarin {

IdentificationRun::IdentificationRun(std::vector<std::string> keys, const std::string& start) {
    const auto found = std::find(keys.begin(), keys.end(), start);
    if (found != keys.end()) {
        // Computed before the move, since keys.begin() can't be relied on afterwards.
        index_ = static_cast<std::size_t>(found - keys.begin());
        keys_ = std::move(keys);
    } else {
        // Keys b, c with start a give a, b, c at index 0.
        keys_.reserve(keys.size() + 1);
        keys_.push_back(start);
        keys_.insert(keys_.end(), std::make_move_iterator(keys.begin()), std::make_move_iterator(keys.end()));
    }
}

std::string IdentificationRun::position() const {
    return std::to_string(index_ + 1) + " of " + std::to_string(keys_.size());
}

void IdentificationRun::previous() {
    if (hasPrevious()) --index_;
}

void IdentificationRun::next() {
    if (hasNext()) ++index_;
}

}  // namespace velmarin
