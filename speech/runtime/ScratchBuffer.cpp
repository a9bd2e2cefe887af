/*
 * Grows a buffer of floats in whole huge pages and keeps it for later, smaller requests.
 */
#include "speech/runtime/ScratchBuffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace velmarin {
namespace {
constexpr std::size_t hugePage = std::size_t{2} << 20;
}

ScratchBuffer::~ScratchBuffer() { std::free(data_); }

float* ScratchBuffer::reserve(std::size_t count) {
    if (count <= capacity_) return data_;
    // Rounds up to whole pages: 1,000,000 floats take 4,000,000 bytes, so two pages are allocated
    // and capacity_ becomes 1,048,576.
    const std::size_t bytes = (count * sizeof(float) + hugePage - 1) / hugePage * hugePage;
    void* memory = std::aligned_alloc(hugePage, bytes);
    if (!memory) throw std::bad_alloc();
    // Advice only: without huge pages the buffer still works.
    (void)madvise(memory, bytes, MADV_HUGEPAGE);
    // Freed only once the new block exists, so a failed allocation leaves the buffer as it was.
    // Old contents are not carried over, and earlier pointers become invalid.
    std::free(data_);
    data_ = static_cast<float*>(memory);
    capacity_ = bytes / sizeof(float);
    return data_;
}

}  // namespace velmarin
