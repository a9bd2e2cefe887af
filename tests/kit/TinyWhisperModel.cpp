/*
 * Builds a small speech model file piece by piece: header, mel filters, token texts, then named
 * tensors. One writer owns both the output stream and the random generator, so the order of calls
 * decides the layout of the file and also which random numbers land in which tensor. Plain noise
 * fills the larger part, while chosen decoder rows are shaped so that decoding stops early and, on
 * request, passes through rising timestamps. Write errors stay in the stream until the closing
 * call turns them into an exception, so that call has to come last.
 */
#include "kit/TinyWhisperModel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmarin::testkit {

namespace {

// Values of the ggml file format.
constexpr std::uint32_t fileMagic = 0x67676d6c;  // "ggml"
constexpr std::int32_t typeF32 = 0;
constexpr std::int32_t typeF16 = 1;

// IEEE half precision, rounded to nearest even; the weights here are small and finite.
std::uint16_t toHalf(float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    // Moves the exponent from a bias of 127 to one of 15: 1.0f is stored with 127, gives 15 here
    // and ends as 0x3C00.
    const std::int32_t exponent = static_cast<std::int32_t>((bits >> 23) & 0xFF) - 127 + 15;
    std::uint32_t mantissa = bits & 0x7FFFFFu;
    // Too large for half precision, so it becomes infinity with its sign.
    if (exponent >= 31) return static_cast<std::uint16_t>(sign | 0x7C00u);
    if (exponent <= 0) {
        // Below 2^-25, half the smallest subnormal, rounding could only give zero; the sign is
        // kept.
        if (exponent < -10) return static_cast<std::uint16_t>(sign);
        // A subnormal half has no implied leading 1, so that bit goes into the mantissa before the
        // shift. With exponent 0 the shift is 14 and leaves 10 bits; with -10 it is 24 and leaves
        // none, so only rounding can still give 1.
        mantissa |= 0x800000u;
        const int shift = 14 - exponent;
        std::uint32_t half = mantissa >> shift;
        const std::uint32_t remainder = mantissa & ((1u << shift) - 1);
        const std::uint32_t halfway = 1u << (shift - 1);
        if (remainder > halfway || (remainder == halfway && (half & 1u))) ++half;
        return static_cast<std::uint16_t>(sign | half);
    }
    std::uint32_t half = (static_cast<std::uint32_t>(exponent) << 10) | (mantissa >> 13);
    const std::uint32_t remainder = mantissa & 0x1FFFu;
    // A carry out of the ten mantissa bits runs on into the exponent and gives the next value up:
    // 0x3FFF, just under 2, becomes 0x4000, which is 2.
    if (remainder > 0x1000u || (remainder == 0x1000u && (half & 1u))) ++half;
    return static_cast<std::uint16_t>(sign | half);
}

constexpr std::int32_t audioContext = 1500;
constexpr std::int32_t textContext = 448;
// Has to be a multiple of heads: 64 over 2 heads gives each 32 values.
constexpr std::int32_t state = 64;
constexpr std::int32_t heads = 2;
constexpr std::int32_t layers = 1;
constexpr std::int32_t mels = 80;
constexpr std::int32_t fftBins = 201;
constexpr std::int32_t textTokens = 50256;  // the rest (specials, languages, timestamps) the loader adds

// Writes binary values in the machine's own byte order and draws the random ones from a single
// generator. The single writes aren't checked; a failed one leaves the stream in an error state
// for finish() to find.
class ModelWriter {
public:
    ModelWriter(const std::filesystem::path& file, std::uint32_t seed) : out_(file, std::ios::binary), random_(seed) {
        if (!out_) throw std::runtime_error("couldn't write " + file.string());
    }

    void integer(std::int32_t value) { out_.write(reinterpret_cast<const char*>(&value), sizeof value); }

    void floats(const std::vector<float>& values) {
        out_.write(reinterpret_cast<const char*>(values.data()),
                   static_cast<std::streamsize>(values.size() * sizeof(float)));
    }

    // The length in bytes goes first, so the characters need no terminating zero.
    void text(const std::string& value) {
        integer(static_cast<std::int32_t>(value.size()));
        out_.write(value.data(), static_cast<std::streamsize>(value.size()));
    }

    // The distribution is new at each call, so only random_ links one call with the next. Adding,
    // removing or reordering a draw changes the weights drawn after it.
    std::vector<float> normal(std::size_t count, float deviation) {
        std::normal_distribution<float> distribution(0.0f, deviation);
        std::vector<float> values(count);
        for (auto& value : values) value = distribution(random_);
        return values;
    }

    std::vector<float> uniform(std::size_t count, float low, float high) {
        std::uniform_real_distribution<float> distribution(low, high);
        std::vector<float> values(count);
        for (auto& value : values) value = distribution(random_);
        return values;
    }

    // ne[0] is the innermost dimension, as ggml counts them.
    void tensor(const std::string& name, std::vector<std::int32_t> shape, const std::vector<float>& values, bool half) {
        // The data carries no length of its own: a reader works it out from shape and type, so
        // values must hold exactly the product of the dimensions.
        integer(static_cast<std::int32_t>(shape.size()));
        integer(static_cast<std::int32_t>(name.size()));
        integer(half ? typeF16 : typeF32);
        for (auto dimension : shape) integer(dimension);
        out_.write(name.data(), static_cast<std::streamsize>(name.size()));
        if (!half) {
            floats(values);
            return;
        }
        std::vector<std::uint16_t> converted(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) converted[i] = toHalf(values[i]);
        out_.write(reinterpret_cast<const char*>(converted.data()),
                   static_cast<std::streamsize>(converted.size() * sizeof(std::uint16_t)));
    }

    // Matrices and convolution kernels are F16 (the CPU convolution wants F16 kernels).
    void matrix(const std::string& name, std::int32_t columns, std::int32_t rows, float deviation = 0.08f) {
        // The inner dimension is the input size: {64, 256} takes 64 values to 256.
        tensor(name, {columns, rows}, normal(static_cast<std::size_t>(columns) * rows, deviation), true);
    }
    void vector(const std::string& name, std::int32_t size, float value) {
        tensor(name, {size}, std::vector<float>(static_cast<std::size_t>(size), value), false);
    }
    void randomVector(const std::string& name, std::int32_t size) {
        tensor(name, {size}, normal(static_cast<std::size_t>(size), 0.02f), false);
    }
    void norm(const std::string& prefix) {
        // Scale 1 and offset 0 leave the normalized state as it is.
        vector(prefix + ".weight", state, 1.0f);
        vector(prefix + ".bias", state, 0.0f);
    }

    void finish() {
        // Pushes out what is still buffered, so that a full disk shows up in the check below and
        // not in the stream's destructor, which can't report it.
        out_.flush();
        if (!out_) throw std::runtime_error("couldn't finish the model file");
    }

private:
    std::ofstream out_;
    std::mt19937 random_;
};

// Short letter sequences; every second token starts with a space so that the
// text falls into words. The library looks up the lone space by its text.
std::string tokenText(std::int32_t id) {
    if (id == 220) return " ";
    std::string text = id % 2 == 0 ? " " : "";
    // Letters are base 26 digits, lowest first: id 52 gives 26, so 'a' then 'b', with a space
    // before them; id 53 gives the same letters without it. The loop tests last, so ids 0 and 1
    // still get an 'a'.
    std::int32_t rest = id / 2;
    do {
        text += static_cast<char>('a' + rest % 26);
        rest /= 26;
    } while (rest > 0);
    return text;
}

// The key has no bias, as in Whisper's own attention layers. Names and shapes have to match those
// the loader looks up.
void writeAttention(ModelWriter& writer, const std::string& prefix) {
    writer.matrix(prefix + ".query.weight", state, state);
    writer.randomVector(prefix + ".query.bias", state);
    writer.matrix(prefix + ".key.weight", state, state);
    writer.matrix(prefix + ".value.weight", state, state);
    writer.randomVector(prefix + ".value.bias", state);
    writer.matrix(prefix + ".out.weight", state, state);
    writer.randomVector(prefix + ".out.bias", state);
}

void writeFeedForward(ModelWriter& writer, const std::string& prefix) {
    writer.norm(prefix + ".mlp_ln");
    writer.matrix(prefix + ".mlp.0.weight", state, 4 * state);
    writer.randomVector(prefix + ".mlp.0.bias", 4 * state);
    writer.matrix(prefix + ".mlp.2.weight", 4 * state, state);
    writer.randomVector(prefix + ".mlp.2.bias", state);
}

}  // namespace

void writeTinyWhisperModel(const std::filesystem::path& file, const TinyWhisperModelOptions& options) {
    // The multilingual vocabulary is one token longer, which also moves end-of-text and the
    // timestamps up by one id.
    const std::int32_t vocabulary = options.multilingual ? 51865 : 51864;
    ModelWriter writer(file, options.seed);

    writer.integer(static_cast<std::int32_t>(fileMagic));
    // The loader reads these by position: vocabulary, four sizes of the encoder, four of the
    // decoder, mel bands and the weight type.
    for (std::int32_t value : {vocabulary, audioContext, state, heads, layers, textContext, state, heads, layers, mels,
                               std::int32_t{1} /* F16 */}) {
        writer.integer(value);
    }

    writer.integer(mels);
    writer.integer(fftBins);
    writer.floats(writer.uniform(static_cast<std::size_t>(mels) * fftBins, 0.0f, 0.02f));

    writer.integer(textTokens);
    for (std::int32_t id = 0; id < textTokens; ++id) writer.text(tokenText(id));

    writer.tensor("encoder.positional_embedding", {state, audioContext},
                  writer.normal(static_cast<std::size_t>(state) * audioContext, 0.02f), false);
    writer.tensor("encoder.conv1.weight", {3, mels, state}, writer.normal(3u * mels * state, 0.08f), true);
    // The inner dimension of 1 gives one bias per channel, shared by its time steps.
    writer.tensor("encoder.conv1.bias", {1, state}, writer.normal(state, 0.02f), false);
    writer.tensor("encoder.conv2.weight", {3, state, state}, writer.normal(3u * state * state, 0.08f), true);
    writer.tensor("encoder.conv2.bias", {1, state}, writer.normal(state, 0.02f), false);
    writer.norm("encoder.ln_post");
    for (int layer = 0; layer < layers; ++layer) {
        const std::string block = "encoder.blocks." + std::to_string(layer);
        writer.norm(block + ".attn_ln");
        writeAttention(writer, block + ".attn");
        writeFeedForward(writer, block);
    }

    // Random weights would decode hundreds of tokens per window and retry at every
    // fallback temperature. From decoder position 8 on, the positional embedding
    // points the state at the end-of-text embedding, so every window ends after a
    // few tokens and a run takes a fraction of a second.
    const std::int32_t endOfText = options.multilingual ? 50257 : 50256;
    // Brought to unit length below, so the factors 40 and 12 used with it are the lengths of the
    // vectors they give.
    std::vector<float> direction = writer.normal(state, 1.0f);
    float length = 0;
    for (float value : direction) length += value * value;
    length = std::sqrt(length);
    for (float& value : direction) value /= length;

    std::vector<float> positions = writer.normal(static_cast<std::size_t>(state) * textContext, 0.02f);
    // The noise in a row is only about 0.02 * 8 = 0.16 long, so the added 40 settles where the row
    // points.
    for (std::int32_t position = 8; position < textContext; ++position) {
        for (std::int32_t i = 0; i < state; ++i)
            positions[static_cast<std::size_t>(position * state + i)] += 40.0f * direction[static_cast<std::size_t>(i)];
    }
    // With timestamps, these lie in their order on a quarter circle between two
    // more directions, and positions 1 to 7 point further along it at each step,
    // so the nearest timestamp the library's rules allow rises through the window.
    // The two are drawn only then: a model without keeps the weights of its seed.
    const std::int32_t firstTimestamp = endOfText + 107;
    const std::vector<float> across = options.timestamps ? writer.normal(state, 1.0f) : std::vector<float>(state);
    const std::vector<float> along = options.timestamps ? writer.normal(state, 1.0f) : std::vector<float>(state);
    // Adds to out instead of overwriting it, so positions keep their noise and a token row has to
    // be cleared first. The two directions aren't normalized: 64 values of deviation 1 are about 8
    // long, and dividing by the root of 64 brings the result to about scale.
    const auto arc = [&](double angle, float scale, float* out) {
        for (std::int32_t i = 0; i < state; ++i) {
            out[i] += scale *
                      static_cast<float>(std::cos(angle) * across[static_cast<std::size_t>(i)] +
                                         std::sin(angle) * along[static_cast<std::size_t>(i)]) /
                      std::sqrt(static_cast<float>(state));
        }
    };
    constexpr double quarter = 1.5707963267948966;
    if (options.timestamps) {
        // Position 1 lies at 11.25 degrees and position 7 at 78.75; from 8 on the end-of-text
        // direction takes over.
        for (std::int32_t position = 1; position < 8; ++position)
            arc(quarter * position / 8.0, 40.0f, &positions[static_cast<std::size_t>(position * state)]);
    }
    writer.tensor("decoder.positional_embedding", {state, textContext}, positions, false);

    std::vector<float> embedding = writer.normal(static_cast<std::size_t>(state) * vocabulary, 0.5f);
    // Whisper also scores its output with this matrix, so a row is the direction of state that
    // yields its token. A normalized state is about 8 long: pointing along direction it would
    // score about 8 * 12 = 96 here, while random rows score around 0 with a deviation near 8 * 0.5
    // = 4.
    for (std::int32_t i = 0; i < state; ++i) {
        embedding[static_cast<std::size_t>(endOfText * state + i)] = 12.0f * direction[static_cast<std::size_t>(i)];
    }
    if (options.timestamps) {
        // Both vocabularies leave 1501 timestamps, 50363 to 51863 or 50364 to 51864. Dividing by
        // 1500 puts the first at angle 0 and the last at the full quarter.
        for (std::int32_t token = firstTimestamp; token < vocabulary; ++token) {
            float* row = &embedding[static_cast<std::size_t>(token) * state];
            std::fill(row, row + state, 0.0f);
            arc(quarter * (token - firstTimestamp) / static_cast<double>(vocabulary - 1 - firstTimestamp), 12.0f, row);
        }
    }
    writer.tensor("decoder.token_embedding.weight", {state, vocabulary}, embedding, true);
    writer.norm("decoder.ln");
    for (int layer = 0; layer < layers; ++layer) {
        const std::string block = "decoder.blocks." + std::to_string(layer);
        writer.norm(block + ".attn_ln");
        writeAttention(writer, block + ".attn");
        // Unlike an encoder block, this one has a second attention, over the encoder's output,
        // with a norm of its own.
        writer.norm(block + ".cross_attn_ln");
        writeAttention(writer, block + ".cross_attn");
        writeFeedForward(writer, block);
    }
    writer.finish();
}

}  // namespace velmarin::testkit
