#!/bin/bash
# Builds whisper.cpp's own command-line example into build/whisper-cli, as the
# reference for bench_WhisperTranscriberBench. Never part of the test build.
# JOBS sets the parallel compile jobs (2 by default: the machine is shared).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source_dir="${VELMARIN_WHISPER_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/velmarin/whisper.cpp-1.9.1}"
build_dir="$root/build/whisper-cli"
# Same build type and options as the library inside velmarin_core, so the two compare.
cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_SHARED_LIBS=OFF -DWHISPER_BUILD_EXAMPLES=ON -DWHISPER_BUILD_TESTS=OFF -DWHISPER_BUILD_SERVER=OFF \
  -DWHISPER_SDL2=OFF -DWHISPER_CURL=OFF -DGGML_CUDA=OFF -DGGML_VULKAN=OFF -DGGML_METAL=OFF -DGGML_BLAS=OFF >/dev/null
cmake --build "$build_dir" --target whisper-cli -j "${JOBS:-2}" >/dev/null
echo "$build_dir/bin/whisper-cli"
