#pragma once

#include "speech/runtime/Model.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace velmarin::testing {

// A float32 input or output of the given shape, as the fake models declare them.
inline MultiArrayConstraint shaped(std::vector<std::int64_t> shape) {
    return {std::move(shape), ElementType::float32, {}, {}};
}

}  // namespace velmarin::testing
