#pragma once

#include <cstdint>
#include <filesystem>

namespace velmarin::testkit {

// Writes a whisper model file in the legacy ggml layout that whisper.cpp loads,
// with tiny dimensions (one layer, states of 64) and random weights. The real
// library loads and runs it end to end in well under a second; what it writes is
// meaningless text. About 8 MB.
struct TinyWhisperModelOptions {
    bool multilingual = false;  // 51,865 tokens with language tokens; else English only
    std::uint32_t seed = 1;
    // Each window then holds a few timestamps rising to about 22 seconds
    // before it ends, as a trained model's would; otherwise it has none past
    // its first.
    bool timestamps = false;
};

void writeTinyWhisperModel(const std::filesystem::path& file, const TinyWhisperModelOptions& options = {});

}  // namespace velmarin::testkit
