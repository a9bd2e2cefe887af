// Converts the speaker models someone downloaded by hand from the model hub
// into a speaker-model folder the engine loads without a download.
// Usage: velmarin-convert-models <downloaded-folder> <output-folder>
// The downloaded folder keeps the hub's layout (segmentation/pytorch_model.bin,
// embedding/pytorch_model.bin, plda/xvec_transform.npz, plda/plda.npz); the
// output folder is the speaker-model folder itself (models/speaker-diarization).
#include "speech/models/ModelInstaller.h"
#include "speech/models/ModelRegistry.h"
#include "speech/models/Repo.h"
#include "speech/runtime/SpeakerModelConverter.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <downloaded-folder> <output-folder>\n", argv[0]);
        return 2;
    }
    try {
        const std::filesystem::path output = argv[2];
        velmarin::convertSpeakerModels(argv[1], output);
        // Marked only once what was written loads: an unmarked folder counts as not installed.
        velmarin::ModelInstaller::verifyLoads(output);
        // The revision line the store asks for (without it the folder counts as
        // stale) and each file's SHA-256, which the models' load compares.
        const auto& repo = velmarin::Repo::diarizer;
        velmarin::ModelInstaller::markConverted(
            output, {velmarin::ModelRegistry::mapRevision(repo.remotePath(), repo.revision()), {}, {}, {}});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
