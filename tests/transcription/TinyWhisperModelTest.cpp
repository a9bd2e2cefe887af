#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kit/TinyWhisperModel.h"
#include "support/TemporaryFolder.h"
#include "whisper.h"

namespace velmarin {
namespace {

// The generated model is the fixture every transcriber test stands on: the real
// library must load it as the kind of model it claims to be and run over it.
TEST(TinyWhisperModel, LoadsAndRunsInTheLibrary) {
    TemporaryFolder folder("velmarin-tiny-model-");
    for (bool multilingual : {false, true}) {
        SCOPED_TRACE(multilingual ? "multilingual" : "English only");
        const auto file = folder.path() / (multilingual ? "ggml-tiny-multi.bin" : "ggml-tiny-en.bin");
        testkit::writeTinyWhisperModel(file, {.multilingual = multilingual});
        EXPECT_LT(std::filesystem::file_size(file), 12'000'000u);

        whisper_context_params contextParams = whisper_context_default_params();
        whisper_context* context = whisper_init_from_file_with_params(file.c_str(), contextParams);
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(whisper_is_multilingual(context) != 0, multilingual);
        EXPECT_EQ(whisper_n_vocab(context), multilingual ? 51865 : 51864);

        std::vector<float> samples(32000);
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
        whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
        params.n_threads = 2;
        params.print_progress = false;
        params.language = multilingual ? "auto" : "en";
        EXPECT_EQ(whisper_full(context, params, samples.data(), static_cast<int>(samples.size())), 0);
        EXPECT_GE(whisper_full_n_segments(context), 1);
        whisper_free(context);
    }
}

}  // namespace
}  // namespace velmarin
