#pragma once

// The multiply-adds of the speaker embedding's convolutions, as FLOP, two
// ways: as the direct form counts them (what the output is worth), and as
// the network executes them. The 3×3 convolutions it does by Winograd's
// F(4×4, 3×3) take 36 products per pair of channels for each 4×4 of outputs,
// over tiles that cover the map's edges whole, where the direct form takes
// 144; the transforms' additions and the kernels' padding of register tiles
// are not counted.
#include "speech/runtime/EmbeddingModel.h"

#include <cstdint>

namespace velmarin::bench {

struct ConvolutionWork {
    double direct = 0;    // FLOP as the direct form does the convolutions
    double executed = 0;  // FLOP of the products the network runs

    ConvolutionWork& operator+=(const ConvolutionWork& other) {
        direct += other.direct;
        executed += other.executed;
        return *this;
    }
};

// As the network chooses: Winograd's form for stride 1 over 16 channels or more.
inline bool byWinograd(std::int64_t stride, std::int64_t inputChannels) { return stride == 1 && inputChannels >= 16; }

// A k×k convolution (k 1 or 3) to an output of h × w.
inline ConvolutionWork convolutionWork(std::int64_t inputChannels, std::int64_t outputChannels, std::int64_t kernel,
                                       std::int64_t stride, std::int64_t h, std::int64_t w) {
    const double pairs = static_cast<double>(inputChannels * outputChannels);
    const double direct = 2.0 * pairs * static_cast<double>(kernel * kernel * h * w);
    if (kernel != 3 || !byWinograd(stride, inputChannels)) return {direct, direct};
    return {direct, 2.0 * pairs * 36.0 * static_cast<double>(((h + 3) / 4) * ((w + 3) / 4))};
}

// One window: the stem, two 3×3 convolutions per block and the shortcuts.
inline ConvolutionWork embeddingWindowWork(const EmbeddingModel::Parameters& p) {
    const auto convOut = [](std::int64_t size, std::int64_t stride) { return (size - 1) / stride + 1; };
    std::int64_t h = convOut(p.melCount, p.stemStride), w = convOut(p.frames, p.stemStride);
    ConvolutionWork work = convolutionWork(1, p.stemChannels, 3, p.stemStride, h, w);
    std::int64_t in = p.stemChannels;
    for (std::size_t s = 0; s < p.channels.size(); ++s) {
        const std::int64_t c = p.channels[s];
        for (std::int64_t b = 0; b < p.blocks[s]; ++b) {
            const std::int64_t stride = b == 0 ? p.strides[s] : 1;
            h = convOut(h, stride);
            w = convOut(w, stride);
            work += convolutionWork(in, c, 3, stride, h, w);
            work += convolutionWork(c, c, 3, 1, h, w);
            if (b == 0 && (stride != 1 || in != c)) work += convolutionWork(in, c, 1, stride, h, w);
            in = c;
        }
    }
    return work;
}

}  // namespace velmarin::bench
