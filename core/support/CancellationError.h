#pragma once

#include <exception>
#include <stdexcept>

namespace velmarin {

// Thrown by an operation whose stop token was stopped. Cancellation is never a
// failure: callers tell it apart with isCancellation and never show or record it.
class CancellationError : public std::runtime_error {
public:
    CancellationError();
};

// True for CancellationError and for anything that declares itself a
// cancellation (an HTTP transfer aborted because its token was stopped).
bool isCancellation(const std::exception_ptr& error) noexcept;
bool isCancellation(const std::exception& error) noexcept;

// Marker base for errors of other families that still mean "cancelled".
class CancellationLike {
public:
    virtual ~CancellationLike() = default;
};

}  // namespace velmarin
