/*
 * Pins the exact wording of the download errors, one row for each case, by building them through
 * their factory functions and comparing errorDescription().
 */
#include "speech/models/ModelDownloadError.h"

#include <gtest/gtest.h>

namespace velmarin {
namespace {

TEST(ModelDownloadError, TextsShownToPeople) {
    // Seconds are cut off, not rounded, so 0.9 reads as 0s. An empty list of missing models still
    // leaves the colon and the blank at the end. A failed download carries its cause as an
    // exception pointer, and the cause's own text is added after the file name.
    const struct {
        ModelDownloadError error;
        const char* text;
    } cases[] = {
        {ModelDownloadError::rateLimited(503, "Rate limited while listing files (HTTP 503)"),
         "Hugging Face rate limit encountered: Rate limited while listing files (HTTP 503)"},
        {ModelDownloadError::stalled("a.bin", 120),
         "Download of a.bin stalled (no meaningful progress for 120s); cancelled for retry."},
        {ModelDownloadError::stalled("a.bin", 0.9),
         "Download of a.bin stalled (no meaningful progress for 0s); cancelled for retry."},
        {ModelDownloadError::modelMissing("speaker-diarization", {}),
         "Sonquill offline mode: required models missing for speaker-diarization: "},
        {ModelDownloadError::modelMissing("r", {"A.mlmodelc", "b.json"}),
         "Sonquill offline mode: required models missing for r: A.mlmodelc, b.json"},
        {ModelDownloadError::modelNotFound("PldaRho.mlmodelc"), "Model file not found: PldaRho.mlmodelc"},
        {ModelDownloadError::invalidResponse(), "Received an invalid response from Hugging Face."},
        {ModelDownloadError::downloadFailed("a.bin", std::make_exception_ptr(HttpStatusError(502))),
         "Failed to download a.bin: The server answered with HTTP status 502."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.text);
    }
    // Depends on the 503 row staying first.
    EXPECT_EQ(cases[0].error.statusCode(), 503);
}

}  // namespace
}  // namespace velmarin
