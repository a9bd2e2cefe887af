/*
 * Builds a diarizer model folder filled with random weights: four GGUF files and a JSON file of
 * parameters. The random values all come from one seeded engine, drawn model after model, so the
 * order of the draws is part of the result and moving one changes the values after it. The sizes
 * one model needs from another are computed from the chosen parameters before anything is written.
 * Installing means writing the folder first and marking it afterwards.
 */
#include "speech/tools/RandomModelFolder.h"

#include "speech/models/ModelInstaller.h"
#include "speech/models/ModelNames.h"
#include "speech/models/ModelRegistry.h"
#include "speech/models/Repo.h"
#include "speech/runtime/EmbeddingModel.h"
#include "speech/runtime/FbankModel.h"
#include "speech/runtime/PldaRhoModel.h"
#include "speech/runtime/SegmentationModel.h"
#include "support/Base64.h"
#include "support/JsonFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include <nlohmann/json.hpp>

namespace velmarin::RandomModelFolder {
namespace {

// Each draw advances the engine, so one instance is passed by reference through a whole run; a
// copy would repeat values.
class Weights {
public:
    explicit Weights(std::uint64_t seed) : engine_(seed) {}

    std::vector<float> uniform(std::int64_t count, double low, double high) {
        // The engine's sequence is fixed by the standard; the distributions'
        // are not, so the step to [0, 1) is ours and files match everywhere.
        std::vector<float> values(static_cast<std::size_t>(count));
        // The shift keeps the top 53 bits, as many as a double holds exactly, and the factor
        // brings them below 1. An engine value of 2^63 becomes 2^52, then 0.5, the middle of the
        // range. The cast to float can still round a value up to high itself.
        for (auto& v : values)
            v = static_cast<float>(low + (high - low) * static_cast<double>(engine_() >> 11) * 0x1.0p-53);
        return values;
    }

    // Scaled by fan-in so activations keep their size through deep stacks.
    std::vector<float> forShape(const std::string& name, const std::vector<std::int64_t>& shape) {
        std::int64_t count = 1;
        for (auto d : shape) count *= d;
        const auto endsWith = [&](std::string_view suffix) {
            return name.size() >= suffix.size() &&
                   name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
        };
        // The first match wins: this name also ends in ".scale", so it must be tested before the
        // wider rule below.
        if (endsWith("bn2.scale")) return uniform(count, 0.2, 0.4);  // keeps residual sums from growing block by block
        if (endsWith(".scale") || endsWith("norm.weight")) return uniform(count, 0.8, 1.2);
        if (endsWith(".shift") || endsWith("bias") || endsWith("mean") || name == "mean1" || name == "mean2")
            return uniform(count, -0.1, 0.1);
        // Reached only by names the rules above did not take, so an lstm tensor ending in "bias"
        // has already got the narrower range.
        if (name.find("lstm.") == 0) return uniform(count, -0.25, 0.25);
        // Everything but the first extent counts as fan-in: shape {8, 4, 5} gives 160 / 8 = 20 and
        // a bound of about 0.39. A uniform range of ±b has variance b²/3, here 1 / fanIn. The
        // shape needs at least one extent, and none may be zero.
        const double fanIn = static_cast<double>(count / shape.front());
        const double bound = std::sqrt(3.0 / fanIn);
        return uniform(count, -bound, bound);
    }

private:
    std::mt19937_64 engine_;
};

// Draws the tensors in the order of shapes and then writes the file, so the caller must have put
// the model's description into the writer already.
void writeModel(const std::filesystem::path& path, GgufWriter& writer,
                const std::vector<std::pair<std::string, std::vector<std::int64_t>>>& shapes, Weights& weights) {
    for (const auto& [name, shape] : shapes) writer.addTensor(name, shape, weights.forShape(name, shape));
    writer.write(path);
}

}  // namespace

void write(const std::filesystem::path& folder, Size size, std::uint64_t seed) {
    std::filesystem::create_directories(folder);
    Weights weights(seed);
    namespace names = ModelNames::OfflineDiarizer;

    // Any size other than tiny keeps the defaults of these structures.
    FbankModel::Parameters fbank;
    SegmentationModel::Parameters segmentation;
    EmbeddingModel::Parameters embedding;
    // The window of 4000 samples and the 16 mels are each set in two models and have to be changed
    // together.
    if (size == Size::tiny) {
        fbank.windowSamples = 4000;
        fbank.melCount = 16;
        segmentation.windowSamples = 4000;
        segmentation.channels = {4, 4, 4};
        segmentation.kernels = {51, 5, 5};
        segmentation.strides = {5, 1, 1};
        segmentation.hidden = 8;
        segmentation.layers = 2;
        segmentation.head = {8};
        embedding.melCount = 16;
        embedding.stemChannels = 4;
        embedding.channels = {4, 8};
        embedding.blocks = {1, 2};
        embedding.strides = {2, 2};
    }
    // Derived from the final parameters, so this must stay after the branch above.
    embedding.frames = FbankModel(fbank).frameCount();
    embedding.weightFrames = SegmentationModel::frameCount(segmentation);

    // This model gets a description but no tensors, and so takes nothing from the random sequence.
    GgufWriter fbankWriter;
    FbankModel::describe(fbankWriter, fbank);
    fbankWriter.write(folder / names::fbankFile);

    GgufWriter segmentationWriter;
    SegmentationModel::describe(segmentationWriter, segmentation);
    writeModel(folder / names::segmentationFile, segmentationWriter, SegmentationModel::tensorShapes(segmentation),
               weights);

    GgufWriter embeddingWriter;
    EmbeddingModel::describe(embeddingWriter, embedding);
    writeModel(folder / names::embeddingFile, embeddingWriter, EmbeddingModel::tensorShapes(embedding), weights);

    const PldaRhoModel::Parameters plda;
    GgufWriter pldaWriter;
    PldaRhoModel::describe(pldaWriter, plda);
    writeModel(folder / names::pldaRhoFile, pldaWriter, PldaRhoModel::tensorShapes(plda), weights);

    // Drawn last, so it leaves the weights of the GGUF files untouched, then sorted from largest
    // to smallest.
    auto psi = weights.uniform(plda.outputDimension, 0.5, 5.0);
    std::sort(psi.begin(), psi.end(), std::greater<>());
    // Four bytes for each float32, copied in the machine's own byte order; 3 values would give 12
    // bytes.
    std::string bytes(psi.size() * 4, '\0');
    std::memcpy(bytes.data(), psi.data(), bytes.size());
    // In nlohmann's brace lists, items that are all pairs led by a string form an object and
    // anything else an array, so "shape" becomes an array of one number.
    nlohmann::json parameters = {
        {"tensors", {{"psi", {{"data_base64", base64Encoded(bytes)}, {"dtype", "float32"}, {"shape", {psi.size()}}}}}}};
    writeJsonFileAtomically(folder / names::pldaParameters, parameters);
}

void markInstalled(const std::filesystem::path& folder) {
    const auto& repo = Repo::diarizer;
    ModelInstaller::markConverted(folder, {ModelRegistry::mapRevision(repo.remotePath(), repo.revision()), {}, {}, {}});
}

// Marking comes last: if write throws, this call leaves the folder unmarked.
std::filesystem::path install(const std::filesystem::path& modelsDirectory, Size size, std::uint64_t seed) {
    const auto folder = modelsDirectory / Repo::diarizer.folderName();
    write(folder, size, seed);
    markInstalled(folder);
    return folder;
}

}  // namespace velmarin::RandomModelFolder
