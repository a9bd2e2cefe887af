// Writes a speaker-model folder with random weights (development only).
// Usage: velmarin-random-models <folder> [tiny|full] [seed]
// <folder> is the speaker-model folder itself (models/speaker-diarization).
#include "speech/tools/RandomModelFolder.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s <folder> [tiny|full] [seed]\n", argv[0]);
        return 2;
    }
    const std::string size = argc > 2 ? argv[2] : "full";
    if (size != "tiny" && size != "full") {
        std::fprintf(stderr, "size must be tiny or full\n");
        return 2;
    }
    try {
        const auto seed = argc > 3 ? std::stoull(argv[3]) : 1ull;
        velmarin::RandomModelFolder::write(
            argv[1], size == "tiny" ? velmarin::RandomModelFolder::Size::tiny : velmarin::RandomModelFolder::Size::full,
            seed);
        // Without the marker the store would take the folder for a stale one.
        velmarin::RandomModelFolder::markInstalled(argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
