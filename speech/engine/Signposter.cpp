/*
 * Times an interval on the steady clock, which wall-clock changes cannot disturb, and logs its
 * start and end through the owner, which must outlive it.
 */
#include "speech/engine/Signposter.h"

#include "support/PointDecimal.h"

namespace velmarin {

Signposter::Interval::Interval(const Signposter* owner, std::string name)
    : owner_(owner), name_(std::move(name)), started_(std::chrono::steady_clock::now()) {
    owner_->logger_.debug("begin " + name_);
}

Signposter::Interval::Interval(Interval&& other) noexcept
    : owner_(other.owner_), name_(std::move(other.name_)), started_(other.started_) {
    // The moved-from interval must not log a second end.
    other.owner_ = nullptr;
}

void Signposter::Interval::end() noexcept {
    if (!owner_) return;
    const auto* owner = owner_;
    // Cleared first, so the destructor does nothing after an explicit end().
    owner_ = nullptr;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count();
    try {
        owner->logger_.debug("end " + name_ + " " + fixedDecimal(ms, 3) + "ms");
    } catch (...) {}
}

}  // namespace velmarin
