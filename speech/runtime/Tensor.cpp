/*
 * Builds zero-filled arrays over 64-byte-aligned memory and moves float values in and out of them
 * in row-major order. Tensor::make works out how far the strides reach, bounds the size and hands
 * the block to a shared_ptr that frees it with the last copy. toFloats, and assignFloats when
 * there are gaps, walk the elements with forEachElement, which turns a row-major count into
 * storage offsets and so steps over padding. Because copies share one block, the const methods
 * assignFloats and zero change what the other copies see.
 */
#include "speech/runtime/Tensor.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace velmarin {
namespace {

// Ceiling of 2^40 for byte sizes and for the stride sums taken before scaling to bytes. It lies
// far enough below 64 bits that the + 1 and + 63 in make cannot overflow.
constexpr std::int64_t maxBytes = std::int64_t{1} << 40;

// a * b, or -1 when it would pass maxBytes.
std::int64_t boundedProduct(std::int64_t a, std::int64_t b) {
    if (a == 0 || b == 0) return 0;
    // Dividing first keeps the test itself from overflowing. Both arguments must be non-negative,
    // and the zero case above keeps b from being a zero divisor.
    if (a > maxBytes / b) return -1;
    return a * b;
}

std::vector<std::int64_t> packedStrides(const std::vector<std::int64_t>& shape) {
    std::vector<std::int64_t> strides(shape.size());
    std::int64_t stride = 1;
    for (std::size_t i = shape.size(); i-- > 0;) {
        strides[i] = stride;
        // A zero-sized axis counts as 1 so that the strides outside it stay positive: {2, 3, 4}
        // gives {12, 4, 1} and {2, 0, 4} gives {4, 4, 1}.
        stride = boundedProduct(stride, std::max<std::int64_t>(shape[i], 1));
        if (stride < 0) throw DiarizerError::memoryAllocationFailed();
    }
    return strides;
}

}  // namespace

std::size_t elementSize(ElementType type) {
    switch (type) {
    case ElementType::float16: return 2;
    case ElementType::float64: return 8;
    default: return 4;
    }
}

std::string elementTypeName(ElementType type) {
    switch (type) {
    case ElementType::float16: return "float16";
    case ElementType::float32: return "float32";
    case ElementType::float64: return "float64";
    case ElementType::int32: return "int32";
    }
    return "unknown";
}

Tensor Tensor::make(std::vector<std::int64_t> shape, ElementType type, std::vector<std::int64_t> strides) {
    for (auto dimension : shape)
        if (dimension < 0) throw std::invalid_argument("negative tensor dimension");
    if (strides.empty()) strides = packedStrides(shape);
    if (strides.size() != shape.size()) throw std::invalid_argument("strides do not match the shape");
    // Elements up to and including the last one the strides reach.
    std::int64_t reach = 0;
    bool anyEmpty = false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (strides[i] < 0) throw std::invalid_argument("negative stride");
        anyEmpty = anyEmpty || shape[i] == 0;
        // The last index of an axis lies shape - 1 strides in. Shape {2, 3} with strides {4, 1}
        // gives steps 4 and 2, so reach is 6 and seven elements are needed.
        const auto step = boundedProduct(shape[i] > 0 ? shape[i] - 1 : 0, strides[i]);
        if (step < 0 || reach > maxBytes - step) throw DiarizerError::memoryAllocationFailed();
        reach += step;
    }
    const auto esize = static_cast<std::int64_t>(elementSize(type));
    std::int64_t elements = shape.empty() || anyEmpty ? 0 : reach + 1;
    if (!shape.empty()) {
        // Counts the padding after the last row too: 4 * 2 makes 8 elements in that example, not
        // 7.
        const auto declared = boundedProduct(strides[0], shape[0]);
        if (declared < 0) throw DiarizerError::memoryAllocationFailed();
        elements = std::max(elements, declared);
    }
    auto bytes = boundedProduct(elements, esize);
    if (bytes < 0) throw DiarizerError::memoryAllocationFailed();
    // aligned_alloc wants a multiple of the alignment, so 65 bytes become 128. The minimum of 64
    // gives scalars and zero-sized shapes real memory, so empty() is false for what make returns.
    bytes = std::max<std::int64_t>((bytes + 63) / 64 * 64, 64);

    void* memory = std::aligned_alloc(alignment, static_cast<std::size_t>(bytes));
    if (!memory) throw DiarizerError::memoryAllocationFailed();
    std::memset(memory, 0, static_cast<std::size_t>(bytes));
    Tensor tensor;
    tensor.storage_ = std::shared_ptr<std::byte>(static_cast<std::byte*>(memory), [](std::byte* p) { std::free(p); });
    tensor.bytes_ = static_cast<std::size_t>(bytes);
    tensor.shape_ = std::move(shape);
    tensor.strides_ = std::move(strides);
    tensor.type_ = type;
    return tensor;
}

Tensor Tensor::fromFloats(std::vector<std::int64_t> shape, std::span<const float> values) {
    Tensor tensor = make(std::move(shape), ElementType::float32);
    tensor.assignFloats(values);
    return tensor;
}

std::int64_t Tensor::elementCount() const {
    // A default-constructed tensor has no axes, and a product over none would be 1, as for a
    // scalar. The missing memory tells them apart.
    if (empty()) return 0;
    std::int64_t count = 1;
    for (auto dimension : shape_) count *= dimension;
    return count;
}

bool Tensor::isPacked() const {
    std::int64_t expected = 1;
    for (std::size_t i = shape_.size(); i-- > 0;) {
        // An axis of size 1 does not move the offset, so its stride may hold anything.
        if (shape_[i] > 1 && strides_[i] != expected) return false;
        expected *= shape_[i];
    }
    return true;
}

float* Tensor::floats() const {
    if (type_ != ElementType::float32) throw std::logic_error("tensor is " + elementTypeName(type_) + ", not float32");
    return reinterpret_cast<float*>(storage_.get());
}

namespace {

// Calls visit(rowMajorIndex, storageOffset) for every element.
template <typename Visit>
void forEachElement(const std::vector<std::int64_t>& shape, const std::vector<std::int64_t>& strides, Visit&& visit) {
    std::int64_t count = 1;
    for (auto d : shape) count *= d;
    if (count == 0) return;
    std::vector<std::int64_t> index(shape.size(), 0);
    // Kept in step with index like an odometer: the last axis advances first, and a full axis is
    // wound back before the next outer one moves. Shape {2, 3} with strides {4, 1} visits 0, 1, 2,
    // 4, 5, 6.
    std::int64_t offset = 0;
    for (std::int64_t n = 0; n < count; ++n) {
        visit(n, offset);
        for (std::size_t i = shape.size(); i-- > 0;) {
            if (++index[i] < shape[i]) {
                offset += strides[i];
                break;
            }
            offset -= strides[i] * (shape[i] - 1);
            index[i] = 0;
        }
    }
}

}  // namespace

std::vector<float> Tensor::toFloats() const {
    std::vector<float> out(static_cast<std::size_t>(elementCount()));
    const std::byte* base = storage_.get();
    forEachElement(shape_, strides_, [&](std::int64_t n, std::int64_t offset) {
        float value = 0;
        switch (type_) {
        case ElementType::float32: std::memcpy(&value, base + offset * 4, 4); break;
        case ElementType::float16: {
            std::uint16_t half;
            std::memcpy(&half, base + offset * 2, 2);
            value = halfToFloat(half);
            break;
        }
        case ElementType::float64: {
            double wide;
            std::memcpy(&wide, base + offset * 8, 8);
            value = static_cast<float>(wide);
            break;
        }
        case ElementType::int32: throw std::logic_error("int32 tensor read as floats");
        }
        out[static_cast<std::size_t>(n)] = value;
    });
    return out;
}

void Tensor::assignFloats(std::span<const float> values) const {
    if (static_cast<std::int64_t>(values.size()) != elementCount())
        throw std::invalid_argument("value count does not match the tensor");
    float* base = floats();
    if (isPacked()) {
        std::memcpy(base, values.data(), values.size_bytes());
        return;
    }
    forEachElement(shape_, strides_,
                   [&](std::int64_t n, std::int64_t offset) { base[offset] = values[static_cast<std::size_t>(n)]; });
}

void Tensor::zero() const {
    if (storage_) std::memset(storage_.get(), 0, bytes_);
}

float halfToFloat(std::uint16_t half) {
    const std::uint32_t sign = (half & 0x8000u) << 16;
    std::uint32_t exponent = (half >> 10) & 0x1fu;
    std::uint32_t mantissa = half & 0x3ffu;
    std::uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // A subnormal half has no leading 1, so the mantissa moves up until bit 10 is set and
            // the exponent drops once per shift. 0x0001 takes ten shifts from 113 to 103, which is
            // 2^-24.
            exponent = 127 - 15 + 1;
            while (!(mantissa & 0x400u)) {
                mantissa <<= 1;
                --exponent;
            }
            bits = sign | (exponent << 23) | ((mantissa & 0x3ffu) << 13);
        }
    } else if (exponent == 31) {
        bits = sign | 0x7f800000u | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    return std::bit_cast<float>(bits);
}

std::uint16_t floatToHalf(float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const std::uint32_t exponent = (bits >> 23) & 0xffu;
    std::uint32_t mantissa = bits & 0x7fffffu;
    // A NaN loses its payload but keeps one mantissa bit set, otherwise it would turn into
    // infinity.
    if (exponent == 0xff) return static_cast<std::uint16_t>(sign | 0x7c00u | (mantissa ? 0x200u : 0));
    const int e = static_cast<int>(exponent) - 127 + 15;
    if (e >= 31) return static_cast<std::uint16_t>(sign | 0x7c00u);
    if (e <= 0) {
        // Such a value is below 2^-25, less than half the smallest subnormal half, and rounds to a
        // signed zero.
        if (e < -10) return sign;
        mantissa |= 0x800000u;
        const int shift = 14 - e;
        std::uint32_t halfMantissa = mantissa >> shift;
        const std::uint32_t rest = mantissa & ((1u << shift) - 1);
        const std::uint32_t halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (halfMantissa & 1u))) ++halfMantissa;
        return static_cast<std::uint16_t>(sign | halfMantissa);
    }
    std::uint32_t result = (static_cast<std::uint32_t>(e) << 10) | (mantissa >> 13);
    const std::uint32_t rest = mantissa & 0x1fffu;
    // Ties go to the even neighbour, and a carry may run into the exponent: 65520 gives 0x7bff
    // with rest 0x1000, becomes 0x7c00 and so is infinity.
    if (rest > 0x1000u || (rest == 0x1000u && (result & 1u))) ++result;
    return static_cast<std::uint16_t>(sign | result);
}

}  // namespace velmarin
