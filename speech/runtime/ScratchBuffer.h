#pragma once

#include <cstddef>

namespace velmarin {

// Floats that keep their memory from one use to the next, on huge pages
// where the system grants them. A network's activations are megabytes read
// in runs of a few floats across hundreds of channels: on small pages every
// run is a page of its own for the address translation, and memory allocated
// afresh for every layer is faulted in and zeroed page by page. One thread's
// at a time.
class ScratchBuffer {
public:
    ScratchBuffer() = default;
    ~ScratchBuffer();
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;

    // Room for at least `count` floats; what they hold is unspecified.
    // Throws std::bad_alloc.
    float* reserve(std::size_t count);
    float* data() const { return data_; }

private:
    float* data_ = nullptr;
    std::size_t capacity_ = 0;  // floats
};

}  // namespace velmarin
