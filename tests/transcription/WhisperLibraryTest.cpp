/*
 * Fails when the linked whisper library reports a version other than the expected one.
 */
#include <gtest/gtest.h>

#include <string>

#include "whisper.h"

TEST(WhisperLibrary, ReportsPinnedVersion) { EXPECT_EQ(std::string(whisper_version()), "1.9.1"); }
