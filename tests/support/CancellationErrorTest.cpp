/*
 * Checks that isCancellation judges a stored exception by its type, not its message, and accepts
 * non-exception values and a null pointer.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/CancellationError.h"

namespace velmarin {
namespace {

// Marked by CancellationLike alone, with no tie to CancellationError.
struct AbortedTransfer : std::runtime_error, CancellationLike {
    AbortedTransfer() : std::runtime_error("aborted") {}
};

TEST(Cancellation, ToldApartFromFailures) {
    EXPECT_TRUE(isCancellation(std::make_exception_ptr(CancellationError())));
    EXPECT_TRUE(isCancellation(std::make_exception_ptr(AbortedTransfer())));
    EXPECT_FALSE(isCancellation(std::make_exception_ptr(std::runtime_error("cancelled"))));
    EXPECT_FALSE(isCancellation(std::make_exception_ptr(42)));
    EXPECT_FALSE(isCancellation(std::exception_ptr()));
}

}  // namespace
}  // namespace velmarin
