/*
 * Checks how tensor memory is laid out, pooled and handed on, along with the default models folder
 * and the bounded copy out of an array of samples. The pool tests use sharesMemoryWith to tell a
 * reused array from a new one, and zeroed contents as a second sign of a fresh allocation. Copies
 * of a Tensor refer to the same storage, so a write through one is seen through the others.
 */
#include "audio/ArrayAudioSampleSource.h"
#include "speech/runtime/ANEMemoryOptimizer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace velmarin {
namespace {

// The last dimension is padded to a multiple of 16 elements, whatever the type, and the total is
// rounded up to a multiple of 64 bytes. For {2, 3, 17} of float32, 17 becomes 32, the strides are
// 3 * 32 = 96, 32 and 1, and the size is 2 * 96 * 4 = 768 bytes. For {1, 5} of float16, 16 * 2 =
// 32 bytes become 64. A scalar and a shape with a zero still get one block of 64.
TEST(AlignedArrayTest, StridesAndBytesFollowTheRowPaddingRule) {
    const struct {
        std::vector<std::int64_t> shape;
        ElementType type;
        std::vector<std::int64_t> strides;
        std::size_t bytes;
    } cases[] = {
        {{1, 1, 160000}, ElementType::float32, {160000, 160000, 1}, 640000},
        {{2, 10}, ElementType::float32, {16, 1}, 128},
        {{3}, ElementType::float32, {1}, 64},
        {{1, 5}, ElementType::float16, {16, 1}, 64},
        {{4, 16}, ElementType::float64, {16, 1}, 512},
        {{2, 3, 17}, ElementType::float32, {96, 32, 1}, 768},
        {{}, ElementType::float32, {}, 64},
        {{0, 7}, ElementType::float32, {16, 1}, 64},
    };
    for (const auto& c : cases) {
        const Tensor array = ANEMemoryUtils::createAlignedArray(c.shape, c.type);
        EXPECT_EQ(array.strides(), c.strides) << ::testing::PrintToString(c.shape);
        EXPECT_EQ(array.byteCount(), c.bytes) << ::testing::PrintToString(c.shape);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array.data()) % 64, 0u);
        const auto* bytes = static_cast<const unsigned char*>(array.data());
        // Covers the whole byte count, so the padding has to start at zero as well as the
        // elements.
        EXPECT_TRUE(std::all_of(bytes, bytes + array.byteCount(), [](unsigned char b) { return b == 0; }));
    }
}

TEST(AlignedArrayTest, ValuesGoThroughThePaddedStrides) {
    const Tensor array = ANEMemoryUtils::createAlignedArray({2, 3}, ElementType::float32);
    // Works on a const Tensor because const covers the handle, not the elements behind it.
    array.assignFloats(std::vector<float>{1, 2, 3, 4, 5, 6});
    EXPECT_FALSE(array.isPacked());
    EXPECT_EQ(array.floats()[16], 4.0f);  // second row starts after 16 elements
    EXPECT_EQ(array.floats()[3], 0.0f);   // padding stays zero
    // Reading back skips the padding: six values come out, though the two rows take up 32
    // elements.
    EXPECT_EQ(array.toFloats(), (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

TEST(AlignedArrayTest, ImpossibleSizesFailAsAllocationFailures) {
    // The second shape needs 2^80 elements, which wraps to 0 in 64 bits. Without an overflow check
    // it would pass for a tiny array.
    for (const auto& shape :
         std::vector<std::vector<std::int64_t>>{{-1, 4}, {std::int64_t{1} << 40, std::int64_t{1} << 40}}) {
        try {
            ANEMemoryUtils::createAlignedArray(shape, ElementType::float32);
            ADD_FAILURE() << "no error for " << ::testing::PrintToString(shape);
        } catch (const DiarizerError& error) {
            EXPECT_EQ(error.kind(), DiarizerError::Kind::memoryAllocationFailed);
            EXPECT_STREQ(error.what(), "Failed to allocate aligned memory.");
        }
    }
}

TEST(PooledBufferTest, AKeyHoldsOneArrayPerShapeAndType) {
    ANEMemoryOptimizer pool;
    const Tensor first = pool.getPooledBuffer("k", {2, 3}, ElementType::float32);
    // Leaves a mark that a freshly zeroed array wouldn't have.
    first.floats()[0] = 7;
    const Tensor again = pool.getPooledBuffer("k", {2, 3}, ElementType::float32);
    EXPECT_TRUE(again.sharesMemoryWith(first));
    EXPECT_EQ(again.floats()[0], 7.0f);  // handed back as its last user left it

    // The same number of elements in another shape, so a pool that compared only sizes would
    // wrongly reuse the array.
    const Tensor other = pool.getPooledBuffer("k", {3, 2}, ElementType::float32);
    EXPECT_FALSE(other.sharesMemoryWith(first));
    EXPECT_EQ(other.floats()[0], 0.0f);
    const Tensor back = pool.getPooledBuffer("k", {2, 3}, ElementType::float32);
    // Going back to the first shape gives a third array: a key remembers only its latest one.
    // Since first and other are still held here, neither block can have been freed and handed out
    // again by chance.
    EXPECT_FALSE(back.sharesMemoryWith(first));
    EXPECT_FALSE(back.sharesMemoryWith(other));
    const Tensor typed = pool.getPooledBuffer("k", {2, 3}, ElementType::float16);
    EXPECT_FALSE(typed.sharesMemoryWith(back));
    EXPECT_FALSE(pool.getPooledBuffer("other", {2, 3}, ElementType::float16).sharesMemoryWith(typed));
}

TEST(PooledBufferTest, AFailedAllocationLeavesThePoolAsItWas) {
    ANEMemoryOptimizer pool;
    const Tensor kept = pool.getPooledBuffer("k", {4}, ElementType::float32);
    // The error must come before the pool lets go of the array it holds under this key, or the
    // next line would get a new one.
    EXPECT_THROW(pool.getPooledBuffer("k", {-4}, ElementType::float32), DiarizerError);
    EXPECT_TRUE(pool.getPooledBuffer("k", {4}, ElementType::float32).sharesMemoryWith(kept));
}

TEST(PooledBufferTest, ConcurrentCallersOfOneKeyShareOneArray) {
    ANEMemoryOptimizer pool;
    // Sized beforehand so that each thread writes to its own element and the vector never moves.
    std::vector<Tensor> seen(8);
    {
        // The inner block ends the life of the threads, and a jthread joins when destroyed, so the
        // results are complete before they are compared.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back([&, i] { seen[i] = pool.getPooledBuffer("shared", {32, 100}, ElementType::float32); });
    }
    for (const auto& tensor : seen) EXPECT_TRUE(tensor.sharesMemoryWith(seen.front()));
}

TEST(FeatureProviderTest, ReportsItsNamesAndValues) {
    const Tensor audio = Tensor::fromFloats({1, 2}, std::vector<float>{1, 2});
    const ZeroCopyDiarizerFeatureProvider provider({{"audio", audio}});
    EXPECT_EQ(provider.featureNames(), std::vector<std::string>{"audio"});
    ASSERT_TRUE(provider.featureValue("audio").has_value());
    // The provider hands out the tensor it was given, not a copy of its data.
    EXPECT_TRUE(provider.featureValue("audio")->sharesMemoryWith(audio));
    // An unknown name gives an empty optional, not an error.
    EXPECT_FALSE(provider.featureValue("weights").has_value());
}

TEST(DefaultModelsDirectoryTest, LivesInTheApplicationSupportFolder) {
    const char* previous = std::getenv("VELMARIN_HOME");
    // Copied at once, because the pointer from getenv may no longer be valid after setenv.
    const std::string saved = previous ? previous : "";
    ::setenv("VELMARIN_HOME", "/tmp/velmarin-home", 1);
    EXPECT_EQ(MLModelConfigurationUtils::defaultModelsDirectory(),
              std::filesystem::path("/tmp/velmarin-home/Sonquill/Models"));
    EXPECT_EQ(MLModelConfigurationUtils::defaultModelsDirectory(Repo::diarizer),
              std::filesystem::path("/tmp/velmarin-home/Sonquill/Models/speaker-diarization"));
    // A variable that was unset has to be unset again; setting it to an empty text would be a
    // different state for later tests.
    if (previous)
        ::setenv("VELMARIN_HOME", saved.c_str(), 1);
    else
        ::unsetenv("VELMARIN_HOME");
}

TEST(ArrayAudioSampleSourceTest, CopiesOnlyWhatLiesInsideTheSource) {
    std::vector<float> samples(10);
    // Sample i holds i + 1, so an expected value shows where it was read: 9 and 10 come from
    // offsets 8 and 9.
    for (int i = 0; i < 10; ++i) samples[static_cast<std::size_t>(i)] = static_cast<float>(i + 1);
    const ArrayAudioSampleSource source(samples);
    // At offset 8 a count of 5 is cut to the two samples left. A negative offset is raised to zero
    // without shortening the count: -3 with 4 gives samples 1 to 4, not just the first.
    const struct {
        const char* name;
        std::int64_t offset, count;
        std::vector<float> expected;  // the 5-float destination afterwards, pre-filled with -1
    } cases[] = {
        {"runs past the end", 8, 5, {9, 10, -1, -1, -1}},
        {"negative offset counts as zero", -3, 4, {1, 2, 3, 4, -1}},
        {"offset at the end", 10, 4, {-1, -1, -1, -1, -1}},
        {"offset beyond the end", 12, 4, {-1, -1, -1, -1, -1}},
        {"zero count", 2, 0, {-1, -1, -1, -1, -1}},
        {"negative count", 2, -1, {-1, -1, -1, -1, -1}},
        {"inside", 3, 2, {4, 5, -1, -1, -1}},
    };
    EXPECT_EQ(source.sampleCount(), 10);
    for (const auto& c : cases) {
        // No sample is -1, so a write beyond the copied part shows up.
        std::vector<float> destination(5, -1.0f);
        source.copySamples(destination.data(), c.offset, c.count);
        EXPECT_EQ(destination, c.expected) << c.name;
    }
    const ArrayAudioSampleSource empty({});
    std::vector<float> destination(3, -1.0f);
    EXPECT_EQ(empty.sampleCount(), 0);
    // Returns the number of samples copied, here none.
    EXPECT_EQ(empty.copySamples(destination.data(), 0, 3), 0);
    EXPECT_EQ(destination, std::vector<float>(3, -1.0f));
}

}  // namespace
}  // namespace velmarin
