/*
 * Tells cancellation apart from failure: the pointer overload rethrows what it holds and hands a
 * std::exception to the reference overload, which recognises either of two types by dynamic_cast.
 */
#include "support/CancellationError.h"

namespace velmarin {

CancellationError::CancellationError() : std::runtime_error("cancelled") {}

bool isCancellation(const std::exception& error) noexcept {
    return dynamic_cast<const CancellationError*>(&error) != nullptr ||
           dynamic_cast<const CancellationLike*>(&error) != nullptr;
}

bool isCancellation(const std::exception_ptr& error) noexcept {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return isCancellation(e);
    } catch (...) {
        return false;
    }
}

}  // namespace velmarin
