#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmarin {

enum class ElementType { float16, float32, float64, int32 };

// Bytes per element: 2 for float16, 8 for float64, 4 otherwise.
std::size_t elementSize(ElementType type);
std::string elementTypeName(ElementType type);

// Thrown when aligned memory for a model input cannot be had.
class DiarizerError : public std::runtime_error {
public:
    enum class Kind { memoryAllocationFailed };
    static DiarizerError memoryAllocationFailed() {
        return DiarizerError(Kind::memoryAllocationFailed, "Failed to allocate aligned memory.");
    }
    Kind kind() const noexcept { return kind_; }

private:
    DiarizerError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    Kind kind_;
};

// An n-dimensional array over 64-byte-aligned memory. Strides are in
// elements and may leave padding at the end of rows. Copies share the
// memory (as the pool's callers expect); the memory carries no lock.
class Tensor {
public:
    static constexpr std::size_t alignment = 64;  // bytes

    Tensor() = default;
    // Zero-filled, with the given strides (packed row-major when empty).
    // Throws DiarizerError::memoryAllocationFailed, std::invalid_argument
    // for a negative dimension or strides that do not fit the shape.
    static Tensor make(std::vector<std::int64_t> shape, ElementType type, std::vector<std::int64_t> strides = {});
    // Packed row-major float32 holding `values` (whose size must be the element count).
    static Tensor fromFloats(std::vector<std::int64_t> shape, std::span<const float> values);

    bool empty() const { return storage_ == nullptr; }
    const std::vector<std::int64_t>& shape() const { return shape_; }
    const std::vector<std::int64_t>& strides() const { return strides_; }
    ElementType type() const { return type_; }
    std::int64_t elementCount() const;
    // Bytes of memory behind the tensor, padding included.
    std::size_t byteCount() const { return bytes_; }
    // True when the elements lie in row-major order without gaps.
    bool isPacked() const;
    bool sharesMemoryWith(const Tensor& other) const { return storage_ && storage_ == other.storage_; }

    void* data() const { return storage_.get(); }
    // The memory as float32; throws std::logic_error for another type.
    float* floats() const;
    // Elements in row-major order read through the strides, as float32
    // (float16 and float64 converted); throws for int32.
    std::vector<float> toFloats() const;
    // Writes row-major float values through the strides (float32 only).
    void assignFloats(std::span<const float> values) const;
    void zero() const;

private:
    std::shared_ptr<std::byte> storage_;
    std::size_t bytes_ = 0;
    std::vector<std::int64_t> shape_;
    std::vector<std::int64_t> strides_;
    ElementType type_ = ElementType::float32;
};

float halfToFloat(std::uint16_t half);
std::uint16_t floatToHalf(float value);

}  // namespace velmarin
