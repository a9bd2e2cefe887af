#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velmarin::testkit {

// Runs a program found on PATH with the given arguments (no shell) and waits.
// Throws std::runtime_error naming the command when it cannot start or exits
// with a non-zero status. Its output goes to /dev/null.
void runTool(const std::vector<std::string>& arguments);

// Speech made by espeak-ng: 22,050 Hz mono 16-bit WAV.
std::filesystem::path makeSpeechWav(const std::filesystem::path& file, const std::string& text);

// `ffmpeg -i source <options> target`, overwriting the target.
std::filesystem::path convertWithFfmpeg(const std::filesystem::path& source, const std::filesystem::path& target,
                                        const std::vector<std::string>& options = {});

}  // namespace velmarin::testkit
