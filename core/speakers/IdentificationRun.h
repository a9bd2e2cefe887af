#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace velmarin {

// Naming the speakers of several episodes one after another: a fixed list of
// episode keys and the current one. Never empty; moves stop at either end.
class IdentificationRun {
public:
    // Starts at the first occurrence of `start` in `keys`; when it is not
    // there, the run is `start` followed by `keys`, starting at `start`.
    IdentificationRun(std::vector<std::string> keys, const std::string& start);

    const std::vector<std::string>& keys() const { return keys_; }
    std::size_t index() const { return index_; }  // 0 <= index < count()

    const std::string& current() const { return keys_[index_]; }
    std::size_t count() const { return keys_.size(); }
    bool hasPrevious() const { return index_ > 0; }
    bool hasNext() const { return index_ + 1 < keys_.size(); }
    // "2 of 3".
    std::string position() const;

    void previous();
    void next();

    bool operator==(const IdentificationRun&) const = default;

private:
    std::vector<std::string> keys_;
    std::size_t index_ = 0;
};

}  // namespace velmarin
