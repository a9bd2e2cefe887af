/*
 * Turns two Torch checkpoints and two NPZ archives into four model files and one JSON parameter
 * file. Each source is loaded into a tensor store; a converter reads the network's sizes off a few
 * tensor shapes, takes every tensor it needs with an exact shape, folds some together and then
 * refuses leftovers. The results are held as pending models, and writing starts only after all
 * conversions have succeeded, so a bad source leaves the destination untouched. Segmentation has
 * to be converted before the embedding, because its frame count becomes one of the embedding's
 * parameters. Stop requests are polled between these steps and before each model file is written.
 */
#include "speech/runtime/SpeakerModelConverter.h"

#include "speech/models/ModelNames.h"
#include "speech/runtime/EmbeddingModel.h"
#include "speech/runtime/FbankModel.h"
#include "speech/runtime/Finite.h"
#include "speech/runtime/NpzArchive.h"
#include "speech/runtime/PldaRhoModel.h"
#include "speech/runtime/SegmentationModel.h"
#include "speech/runtime/TorchCheckpoint.h"
#include "support/Base64.h"
#include "support/CancellationError.h"
#include "support/JsonFile.h"

#include <Eigen/Dense>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>

namespace velmarin {
namespace fs = std::filesystem;
namespace {

using Shape = std::vector<std::int64_t>;
using Shapes = std::vector<std::pair<std::string, Shape>>;

// Sizes of the public networks that their tensors do not carry.
constexpr std::int64_t sampleRate = 16000;
constexpr std::int64_t sincStride = 10;
constexpr std::int64_t segmentationPool = 3;
// Used twice per filter: as the floor of the low edge and as the least width added between the
// edges, both before the Nyquist clamp.
constexpr double minimumHz = 50;
// PyTorch's default for batch norm. It has to equal the value the network was trained with, since
// it is folded into the scales.
constexpr double batchNormEpsilon = 1e-5;
// An upper limit, not a fixed size: an LDA of 200 dimensions is cut to 128, one of 64 stays at 64.
constexpr std::int64_t pldaOutput = 128;

// The converted files hold float32: a value beyond its range would be
// infinite there, and narrowing it is undefined.
bool fitsFloat(double value) { return std::abs(value) <= std::numeric_limits<float>::max(); }

// Formats a shape the way Python prints a tuple: {} gives "()", {3} gives "(3,)" and {2, 5} gives
// "(2, 5)".
std::string shapeText(const Shape& shape) {
    std::string text = "(";
    for (std::size_t i = 0; i < shape.size(); ++i) text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + (shape.size() == 1 ? ",)" : ")");
}

// The tensors of one source file, each to be taken exactly once with the
// shape the network calls for; whatever is left over is refused.
class SourceTensors {
public:
    // The file name serves only as the prefix of error messages.
    SourceTensors(std::string file, std::map<std::string, std::pair<Shape, std::vector<double>>> tensors)
        : file_(std::move(file)), tensors_(std::move(tensors)) {}

    // Probing does not count as taking. The converters call this with rising indices to find out
    // how many layers a network has.
    bool has(const std::string& key) const { return tensors_.count(key) != 0; }

    const Shape& shape(const std::string& key) const { return find(key).first; }

    // The dimension of a tensor that the others' shapes are derived from.
    std::int64_t dimension(const std::string& key, std::size_t rank, std::size_t axis, std::int64_t high) const {
        const Shape& s = shape(key);
        // The rank is compared first, so s[axis] is read only when that axis exists. The accepted
        // range is 1 to `high` inclusive, which bounds the sizes later multiplied together. The
        // key stays untaken and must still go through take().
        if (s.size() != rank || s[axis] < 1 || s[axis] > high)
            throw fail("key " + key + " has shape " + shapeText(s) + ", which this network cannot have");
        return s[axis];
    }

    std::vector<double> take(const std::string& key, const Shape& expected) {
        const auto& [actual, values] = find(key);
        // Shapes are compared whole, so a transposed or flattened tensor is refused even when its
        // element count agrees.
        if (actual != expected)
            throw fail("key " + key + " has shape " + shapeText(actual) + ", expected " + shapeText(expected));
        // One such weight makes every output of the network NaN.
        if (!allFinite(values)) throw fail("key " + key + " holds a value that is not a finite number");
        // Runs after the finiteness test so that a NaN or infinity gets its own message; the range
        // comparison alone would refuse them too, but as out of range.
        if (!std::all_of(values.begin(), values.end(), fitsFloat)) throw outOfRange("key " + key + " holds a value");
        // Recorded only once all checks have passed; refuseTheRest() relies on this set.
        taken_.insert(key);
        return values;
    }

    // A value computed from taken ones, as the file will hold it; `what`
    // names the source keys it comes from ("key x folds to a value").
    float narrow(double value, const std::string& what) const {
        // A NaN fails this test as well, because comparing it with the limit is false, so the cast
        // below sees only values a float can represent.
        if (!fitsFloat(value)) throw outOfRange(what);
        return static_cast<float>(value);
    }

    // For tensors that must be present and well formed but have no place in the converted file. It
    // marks the key as taken, so refuseTheRest() accepts it.
    void ignore(const std::string& key, const Shape& expected) { take(key, expected); }

    // A training loss's weights (a margin-loss fine-tune keeps them) are no
    // part of the network; everything else unexpected is refused.
    void refuseTheRest() const {
        // Call this after the last take(). Keys come in sorted order and the first unexpected one
        // ends the conversion.
        for (const auto& [key, tensor] : tensors_)
            if (!taken_.count(key) && !key.starts_with("loss_func."))
                throw fail("unexpected key " + key + " of shape " + shapeText(tensor.first));
    }

    // Builds the error without throwing it; callers write `throw` themselves, which keeps the
    // control flow visible where it happens.
    ModelConversionError fail(const std::string& what) const { return ModelConversionError(file_ + ": " + what); }
    ModelConversionError outOfRange(const std::string& what) const {
        return fail(what + " out of range (beyond \u00b13.4e38)");
    }

private:
    // The reference points into tensors_, which is not modified after construction, so it stays
    // valid as long as this object does.
    const std::pair<Shape, std::vector<double>>& find(const std::string& key) const {
        const auto found = tensors_.find(key);
        if (found == tensors_.end()) throw fail("missing key " + key);
        return found->second;
    }

    std::string file_;
    std::map<std::string, std::pair<Shape, std::vector<double>>> tensors_;
    std::set<std::string> taken_;
};

// Values are widened to double so that checkpoints and archives share one store type and the
// folding arithmetic runs in double precision before it is narrowed.
SourceTensors readCheckpoint(const fs::path& folder, const char* name) {
    std::map<std::string, std::pair<Shape, std::vector<double>>> tensors;
    try {
        const auto checkpoint = TorchCheckpoint::read(folder / name);
        for (const auto& [key, tensor] : checkpoint.tensors())
            tensors[key] = {tensor.shape, std::vector<double>(tensor.values.begin(), tensor.values.end())};
    } catch (const CheckpointError& error) {
        // Read errors become the converter's own error type, with the source's name in front, so
        // callers handle one type for unreadable and unsuitable files.
        throw ModelConversionError(std::string(name) + ": " + error.what());
    }
    return {name, std::move(tensors)};
}

SourceTensors readArchive(const fs::path& folder, const char* name) {
    std::map<std::string, std::pair<Shape, std::vector<double>>> tensors;
    try {
        const auto archive = NpzArchive::read(folder / name);
        for (const auto& [key, array] : archive.arrays()) tensors[key] = {array.shape, array.values};
    } catch (const CheckpointError& error) {
        throw ModelConversionError(std::string(name) + ": " + error.what());
    }
    return {name, std::move(tensors)};
}

// Values that take() passed, which fit a float.
std::vector<float> floats(const std::vector<double>& values) { return {values.begin(), values.end()}; }

// A model file waiting to be written: its metadata and tensors in order.
struct PendingModel {
    // Filled during conversion; the destination path is supplied only when write() is called at
    // the very end.
    GgufWriter writer;
    std::string name;
};

// Polled between whole steps, so a stop request takes effect when the current conversion or file
// write has finished.
void checkStop(const std::stop_token& stop) {
    if (stop.stop_requested()) throw CancellationError();
}

// ---- segmentation -----------------------------------------------------------

// The sinc front end's 2 × pairs band-pass filters (cos ones, then sin ones),
// with the waveform norm's scale folded in; `bias` gets the shift's share.
void sincFilters(SourceTensors& source, std::int64_t pairs, std::int64_t half, double scale, double shift,
                 std::vector<float>& weight, std::vector<float>& bias) {
    const std::string prefix = "sincnet.conv1d.0.filterbank.";
    const auto lowHz = source.take(prefix + "low_hz_", {pairs, 1});
    const auto bandHz = source.take(prefix + "band_hz_", {pairs, 1});
    const auto window = source.take(prefix + "window_", {half});
    // Sample positions of the left half of each filter. The band edges stay in Hz below, so high *
    // t is an angle only if these values already carry the factor 2π / sample rate.
    const auto n = source.take(prefix + "n_", {1, half});
    // Every position becomes a divisor below, so a zero would make the tap undefined. The centre,
    // where t is 0, is not stored here and is filled in separately.
    for (double v : n)
        if (v == 0.0 || !std::isfinite(v)) throw source.fail("key " + prefix + "n_ holds a zero or non-finite value");
    // The stored half, a centre tap and the mirrored half: 125 stored positions give 251 taps.
    const std::int64_t taps = 2 * half + 1;
    weight.assign(static_cast<std::size_t>(2 * pairs * taps), 0.0f);
    bias.assign(static_cast<std::size_t>(2 * pairs), 0.0f);
    const double nyquist = static_cast<double>(sampleRate) / 2;
    for (std::int64_t f = 0; f < pairs; ++f) {
        // The learned values may be negative, hence the absolute values. With 100 and -200 the
        // edges are 50 + 100 = 150 and 150 + 50 + 200 = 400 Hz, a band of 250 Hz.
        const double low = minimumHz + std::abs(lowHz[static_cast<std::size_t>(f)]);
        const double high = std::clamp(low + minimumHz + std::abs(bandHz[static_cast<std::size_t>(f)]), minimumHz,
                                       nyquist);
        // A low edge above Nyquist leaves the clamped high edge below it: the
        // band is negative and the filter still defined. Only a zero band
        // (or values that are not numbers) gives no filter.
        const double band = high - low;
        // The band is a divisor below. It is zero when the low edge lands exactly on Nyquist: a
        // learned 7950 gives low = 8000, and high is clamped to 8000 as well.
        if (band == 0 || !std::isfinite(band))
            throw source.fail("filter " + std::to_string(f) + " has no band between its edges (" + prefix +
                              "low_hz_ and band_hz_)");
        std::vector<double> cosTaps(static_cast<std::size_t>(taps)), sinTaps(static_cast<std::size_t>(taps));
        for (std::int64_t j = 0; j < half; ++j) {
            const double t = n[static_cast<std::size_t>(j)];
            const double w = window[static_cast<std::size_t>(j)];
            // The difference of two sinc low-pass filters, one per edge, shaped by the window.
            const double cosLeft = (std::sin(high * t) - std::sin(low * t)) / (t / 2) * w;
            const double sinLeft = (std::cos(low * t) - std::cos(high * t)) / (t / 2) * w;
            cosTaps[static_cast<std::size_t>(j)] = cosLeft;
            // The cosine filter is even and the sine filter odd, hence the minus sign in the sine
            // copy. With half = 2 and 5 taps, index 0 mirrors to 4, 1 mirrors to 3, and 2 is the
            // centre.
            cosTaps[static_cast<std::size_t>(taps - 1 - j)] = cosLeft;
            sinTaps[static_cast<std::size_t>(j)] = sinLeft;
            sinTaps[static_cast<std::size_t>(taps - 1 - j)] = -sinLeft;
        }
        // The limit of the cosine formula as t goes to 0, where it would divide zero by zero. The
        // division by 2 * band below turns it into 1. The sine formula's limit is 0.
        cosTaps[static_cast<std::size_t>(half)] = 2 * band;
        sinTaps[static_cast<std::size_t>(half)] = 0;
        // The cosine filters fill the first `pairs` rows and the sine filters the rest: with 40
        // pairs, filter 3 gives rows 3 and 43.
        for (const auto& [row, values] : {std::pair{f, &cosTaps}, std::pair{pairs + f, &sinTaps}}) {
            double sum = 0;
            for (std::int64_t k = 0; k < taps; ++k) {
                // For a negative band the numerator changes sign along with the divisor, so the
                // taps equal those of the same two edges in ascending order.
                const double tap = (*values)[static_cast<std::size_t>(k)] / (2 * band);
                if (!std::isfinite(tap))
                    throw source.fail("filter " + std::to_string(row) + " holds a value that is not a number");
                // Sums the taps before scaling, because the shift is added to the waveform after
                // the scale and must not be multiplied by it.
                sum += tap;
                weight[static_cast<std::size_t>(row * taps + k)] = source.narrow(
                    scale * tap, "key sincnet.wav_norm1d.weight scales filter " + std::to_string(row) + " to a value");
            }
            // Filtering scale * x + shift equals filtering x with the scaled taps and adding shift
            // times the tap sum. A shift of 0.5 and taps summing to 2 give a bias of 1, so the
            // model needs no separate waveform gain or offset.
            bias[static_cast<std::size_t>(row)] = source.narrow(
                shift * sum, "key sincnet.wav_norm1d.bias shifts filter " + std::to_string(row) + " by a value");
        }
    }
}

// `frames`: the frames of a window's scores, which the embedding pools over.
PendingModel convertSegmentation(SourceTensors source, std::int64_t& frames) {
    // All fields but windowSamples are overwritten below; the window keeps its default of 160000
    // samples, 10 s at 16 kHz.
    SegmentationModel::Parameters p;
    const std::string sinc = "sincnet.conv1d.0.filterbank.";
    const std::int64_t pairs = source.dimension(sinc + "low_hz_", 2, 0, 1024);
    const std::int64_t half = source.dimension(sinc + "window_", 1, 0, 4096);
    p.channels = {2 * pairs};
    p.kernels = {2 * half + 1};
    p.strides = {sincStride};
    // Stage 0 is the sinc filter bank, so ordinary convolutions start at 1. Counting ends at the
    // first missing index; weights beyond a gap stay untaken and are refused at the end.
    for (std::int64_t i = 1; source.has("sincnet.conv1d." + std::to_string(i) + ".weight"); ++i) {
        const std::string key = "sincnet.conv1d." + std::to_string(i) + ".weight";
        p.channels.push_back(source.dimension(key, 3, 0, 4096));
        p.kernels.push_back(source.dimension(key, 3, 2, 4096));
        p.strides.push_back(1);
        // The sinc stage counts too, so at most seven ordinary convolutions may follow it.
        if (p.channels.size() > 8) throw source.fail("too many convolution stages");
    }
    p.pool = segmentationPool;
    // This matrix has shape (4 * hidden, hidden), so axis 1 gives the width directly. The factor
    // of four is verified when the tensor is taken.
    p.hidden = source.dimension("lstm.weight_hh_l0", 2, 1, 4096);
    p.layers = 0;
    while (source.has("lstm.weight_ih_l" + std::to_string(p.layers))) {
        if (++p.layers > 16) throw source.fail("too many LSTM layers");
    }
    // Drops the default widths; otherwise the layers found here would be appended to them.
    p.head.clear();
    for (std::int64_t j = 0; source.has("linear." + std::to_string(j) + ".weight"); ++j) {
        p.head.push_back(source.dimension("linear." + std::to_string(j) + ".weight", 2, 0, 8192));
        if (p.head.size() > 8) throw source.fail("too many linear layers");
    }
    p.classes = source.dimension("classifier.weight", 2, 0, 64);
    // Computed before any tensor is taken, so a front end that shrinks the window to nothing is
    // refused early. The caller passes the result on to the embedding.
    frames = SegmentationModel::frameCount(p);
    if (frames < 1) throw source.fail("the front end leaves no frame of a 10 s window");

    const double scale = source.take("sincnet.wav_norm1d.weight", {1})[0];
    const double shift = source.take("sincnet.wav_norm1d.bias", {1})[0];
    std::map<std::string, std::vector<float>> values;
    // Both arguments are references to entries of the same map. This works because inserting into
    // a std::map leaves references to other entries valid.
    sincFilters(source, pairs, half, scale, shift, values["frontend.0.weight"], values["frontend.0.bias"]);
    for (std::size_t i = 0; i < p.channels.size(); ++i) {
        const std::string from = "sincnet.", to = "frontend." + std::to_string(i) + ".", index = std::to_string(i);
        // Stage 0 got its weight and bias from the sinc filters above; only its norm is left to
        // copy.
        if (i > 0) {
            values[to + "weight"] = floats(
                source.take(from + "conv1d." + index + ".weight", {p.channels[i], p.channels[i - 1], p.kernels[i]}));
            values[to + "bias"] = floats(source.take(from + "conv1d." + index + ".bias", {p.channels[i]}));
        }
        values[to + "norm.weight"] = floats(source.take(from + "norm1d." + index + ".weight", {p.channels[i]}));
        values[to + "norm.bias"] = floats(source.take(from + "norm1d." + index + ".bias", {p.channels[i]}));
    }
    // PyTorch stacks the weights of the input, forget, cell and output parts along the rows, so
    // each LSTM tensor has 4 * hidden of them.
    const std::int64_t gates = 4 * p.hidden;
    for (std::int64_t layer = 0; layer < p.layers; ++layer) {
        // Later layers read the forward and backward outputs side by side: with hidden = 128 they
        // take 256 inputs.
        const std::int64_t in = layer == 0 ? p.channels.back() : 2 * p.hidden;
        for (bool backward : {false, true}) {
            const std::string suffix = std::to_string(layer) + (backward ? "_reverse" : "");
            const std::string to = "lstm." + std::to_string(layer) + (backward ? ".backward." : ".forward.");
            values[to + "weight_ih"] = floats(source.take("lstm.weight_ih_l" + suffix, {gates, in}));
            values[to + "weight_hh"] = floats(source.take("lstm.weight_hh_l" + suffix, {gates, p.hidden}));
            // PyTorch keeps two biases per gate, but both are added to the same sum, so one
            // combined vector gives the same result. The total needs its own range check: two
            // biases of 3e38 each fit a float, while 6e38 does not.
            const auto inputBias = source.take("lstm.bias_ih_l" + suffix, {gates});
            const auto hiddenBias = source.take("lstm.bias_hh_l" + suffix, {gates});
            auto& bias = values[to + "bias"];
            for (std::int64_t g = 0; g < gates; ++g)
                bias.push_back(source.narrow(
                    inputBias[static_cast<std::size_t>(g)] + hiddenBias[static_cast<std::size_t>(g)],
                    "keys lstm.bias_ih_l" + suffix + " and lstm.bias_hh_l" + suffix + " add up to a value"));
        }
    }
    // Width of the data entering the next linear layer. With no head layers the classifier reads
    // the LSTM's 2 * hidden outputs directly.
    std::int64_t previous = 2 * p.hidden;
    for (std::size_t j = 0; j < p.head.size(); ++j) {
        const std::string from = "linear." + std::to_string(j) + ".", to = "head." + std::to_string(j) + ".";
        values[to + "weight"] = floats(source.take(from + "weight", {p.head[j], previous}));
        values[to + "bias"] = floats(source.take(from + "bias", {p.head[j]}));
        previous = p.head[j];
    }
    values["classifier.weight"] = floats(source.take("classifier.weight", {p.classes, previous}));
    values["classifier.bias"] = floats(source.take("classifier.bias", {p.classes}));
    source.refuseTheRest();

    PendingModel model;
    model.name = std::string(ModelNames::OfflineDiarizer::segmentationFile);
    SegmentationModel::describe(model.writer, p);
    // tensorShapes() sets the order in the file. Each name it lists must have been filled above,
    // since at() throws for an absent one, and each is moved out, so it can be used once.
    for (const auto& [name, shape] : SegmentationModel::tensorShapes(p))
        model.writer.addTensor(name, shape, std::move(values.at(name)));
    return model;
}

// ---- embedding --------------------------------------------------------------

// Batch norm in inference: y = (x − mean) / sqrt(var + eps) · weight + bias = x · scale + shift.
void foldBatchNorm(SourceTensors& source, const std::string& from, std::int64_t channels,
                   std::map<std::string, std::vector<float>>& values, const std::string& to) {
    const auto weight = source.take(from + "weight", {channels});
    const auto bias = source.take(from + "bias", {channels});
    const auto mean = source.take(from + "running_mean", {channels});
    const auto variance = source.take(from + "running_var", {channels});
    // A scalar training counter, hence the empty shape; inference has no use for it.
    source.ignore(from + "num_batches_tracked", {});
    auto& scale = values[to + "scale"];
    auto& shift = values[to + "shift"];
    for (std::size_t c = 0; c < static_cast<std::size_t>(channels); ++c) {
        if (!(variance[c] >= 0)) throw source.fail("key " + from + "running_var holds a negative value");
        // The epsilon keeps a zero variance usable: the factor is then about 316 times the weight.
        // For weight 2, variance 4, mean 3 and bias 1, ignoring epsilon, the factor is 1 and the
        // shift 1 - 3 = -2; an input of 5 gives 3 by either formula.
        const double factor = weight[c] / std::sqrt(variance[c] + batchNormEpsilon);
        scale.push_back(source.narrow(factor, "key " + from + "weight over " + from + "running_var folds to a value"));
        shift.push_back(
            source.narrow(bias[c] - mean[c] * factor,
                          "keys " + from + "bias, " + from + "running_mean and " + from + "weight fold to a value"));
    }
}

// The mel count and the number of input frames come from the filter bank settings and the number
// of pooling weights from the segmentation model, so the three converted models agree on their
// sizes.
PendingModel convertEmbedding(SourceTensors source, const FbankModel::Parameters& fbank,
                              std::int64_t segmentationFrames) {
    const std::string r = "resnet.";
    EmbeddingModel::Parameters p;
    p.melCount = fbank.melCount;
    p.frames = FbankModel(fbank).frameCount();
    p.weightFrames = segmentationFrames;
    p.stemChannels = source.dimension(r + "conv1.weight", 4, 0, 1024);
    p.stemStride = 1;
    // The lists are rebuilt from the checkpoint, so whatever the parameters start with has to go
    // first.
    p.channels.clear();
    p.blocks.clear();
    p.strides.clear();
    // The checkpoint numbers its layers from 1 while the converted names number stages from 0:
    // layer1 becomes stage0.
    for (int layer = 1; source.has(r + "layer" + std::to_string(layer) + ".0.conv1.weight"); ++layer) {
        if (layer > 8) throw source.fail("too many residual layers");
        const std::string prefix = r + "layer" + std::to_string(layer) + ".";
        p.channels.push_back(source.dimension(prefix + "0.conv1.weight", 4, 0, 2048));
        std::int64_t blocks = 0;
        // The outer loop has already found block 0, so every stage gets at least one block.
        while (source.has(prefix + std::to_string(blocks) + ".conv1.weight"))
            if (++blocks > 64) throw source.fail("too many blocks in " + prefix);
        p.blocks.push_back(blocks);
        // Strides leave no trace in tensor shapes, so they are fixed here: the first stage keeps
        // the resolution and each later one halves it.
        p.strides.push_back(layer == 1 ? 1 : 2);
    }
    if (p.channels.empty()) throw source.fail("missing key " + r + "layer1.0.conv1.weight");
    p.dimension = source.dimension(r + "seg_1.weight", 2, 0, 8192);

    std::map<std::string, std::vector<float>> values;
    values["stem.weight"] = floats(source.take(r + "conv1.weight", {p.stemChannels, 1, 3, 3}));
    foldBatchNorm(source, r + "bn1.", p.stemChannels, values, "stem.bn.");
    std::int64_t in = p.stemChannels;
    for (std::size_t s = 0; s < p.channels.size(); ++s) {
        const std::int64_t c = p.channels[s];
        for (std::int64_t b = 0; b < p.blocks[s]; ++b) {
            const std::string from = r + "layer" + std::to_string(s + 1) + "." + std::to_string(b) + ".";
            const std::string to = "stage" + std::to_string(s) + ".block" + std::to_string(b) + ".";
            values[to + "conv1.weight"] = floats(source.take(from + "conv1.weight", {c, in, 3, 3}));
            foldBatchNorm(source, from + "bn1.", c, values, to + "bn1.");
            values[to + "conv2.weight"] = floats(source.take(from + "conv2.weight", {c, c, 3, 3}));
            foldBatchNorm(source, from + "bn2.", c, values, to + "bn2.");
            // A shortcut convolution exists only where the block's input and output differ in
            // size. The stride applies to a stage's first block alone, so b == 0 must be tested
            // too; later blocks add their input unchanged. A shortcut found anywhere else stays
            // untaken and is refused.
            if (b == 0 && (p.strides[s] != 1 || in != c)) {
                values[to + "shortcut.weight"] = floats(source.take(from + "shortcut.0.weight", {c, in, 1, 1}));
                foldBatchNorm(source, from + "shortcut.1.", c, values, to + "shortcut.bn.");
            }
            in = c;
        }
    }
    // The pooled statistics' width follows from the filter bank and the strides.
    const auto shapes = EmbeddingModel::tensorShapes(p);
    // The result is dereferenced directly, so tensorShapes() must list this name. The reference
    // points into `shapes`, which lives until the end of the function.
    const auto& output = std::find_if(shapes.begin(), shapes.end(), [](const auto& entry) {
                             return entry.first == "pool.output.weight";
                         })->second;
    values["pool.output.weight"] = floats(source.take(r + "seg_1.weight", output));
    values["pool.output.bias"] = floats(source.take(r + "seg_1.bias", {p.dimension}));
    source.refuseTheRest();

    PendingModel model;
    model.name = std::string(ModelNames::OfflineDiarizer::embeddingFile);
    EmbeddingModel::describe(model.writer, p);
    for (const auto& [name, shape] : shapes) model.writer.addTensor(name, shape, std::move(values.at(name)));
    return model;
}

// ---- PLDA ---------------------------------------------------------------------

struct PldaResult {
    // The eigenvalues travel beside the model because they go into the JSON parameter file, not
    // into the model's tensors.
    PendingModel model;
    std::vector<float> phi;
};

PldaResult convertPlda(SourceTensors transform, SourceTensors plda) {
    using Matrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    const std::int64_t input = transform.dimension("mean1", 1, 0, 8192);
    const std::int64_t lda = transform.dimension("mean2", 1, 0, 8192);
    const auto mean1 = transform.take("mean1", {input});
    const auto mean2 = transform.take("mean2", {lda});
    const auto ldaValues = transform.take("lda", {input, lda});
    transform.refuseTheRest();
    const auto mu = plda.take("mu", {lda});
    const auto trValues = plda.take("tr", {lda, lda});
    const auto psi = plda.take("psi", {lda});
    plda.refuseTheRest();
    // The reciprocals of these values are used below, so zero has to be refused; negative values
    // would also break the positive spectrum expected of a covariance.
    for (double v : psi)
        if (!(v > 0) || !std::isfinite(v)) throw plda.fail("key psi holds a value that is not positive");

    // A view, not a copy: trValues must outlive it, and the row-major type has to match the layout
    // of the values.
    const Eigen::Map<const Matrix> tr(trValues.data(), lda, lda);
    const Eigen::Map<const Eigen::VectorXd> psiVector(psi.data(), lda);
    const Matrix within = tr.transpose() * tr;
    // With W and B the inverses of these two products, the eigenvalues of B v = λ W v are psi
    // itself and the eigenvectors the rows of tr, up to sign and rounding. In one dimension with
    // tr = 2 and psi = 3, the products are 4 and 4/3, W = 0.25, B = 0.75 and λ = 3.
    const Matrix across = tr.transpose() * psiVector.cwiseInverse().asDiagonal() * tr;
    // Full pivoting reveals the rank, so a singular tr is reported here instead of producing
    // meaningless inverses.
    Eigen::FullPivLU<Matrix> withinLu(within), acrossLu(across);
    if (!withinLu.isInvertible() || !acrossLu.isInvertible())
        throw plda.fail("key tr of shape " + shapeText({lda, lda}) + " is singular");
    const Matrix w = withinLu.inverse();
    const Matrix b = acrossLu.inverse();
    // B v = λ W v; the solver wants both symmetric.
    Eigen::GeneralizedSelfAdjointEigenSolver<Eigen::MatrixXd> solver(Eigen::MatrixXd((b + b.transpose()) / 2),
                                                                     Eigen::MatrixXd((w + w.transpose()) / 2));
    // Eigen reports failure when the right-hand matrix is not positive definite or the iteration
    // does not converge; the eigenvalues must not be read then.
    if (solver.info() != Eigen::Success) throw plda.fail("the PLDA transform has no eigen decomposition");

    PldaRhoModel::Parameters p;
    p.inputDimension = input;
    p.ldaDimension = lda;
    p.outputDimension = std::min(lda, pldaOutput);
    std::map<std::string, std::vector<float>> values;
    values["mean1"] = floats(mean1);
    values["mean2"] = floats(mean2);
    values["plda.mean"] = floats(mu);
    auto& ldaRows = values["lda"];  // the file's lda transposed: one row per LDA dimension
    // Reads the source column by column: with input = 2 and lda = 3, output row 1 takes source
    // values 1 and 4. The plain cast is enough because take() has checked the range.
    for (std::int64_t j = 0; j < lda; ++j)
        for (std::int64_t i = 0; i < input; ++i)
            ldaRows.push_back(static_cast<float>(ldaValues[static_cast<std::size_t>(i * lda + j)]));
    // Descending eigenvalues; the solver gives them ascending.
    PldaResult result;
    auto& rows = values["plda.transform"];
    for (std::int64_t k = 0; k < p.outputDimension; ++k) {
        // Counting back from the last column keeps the largest eigenvalues when the output is cut
        // short: for lda = 200 and 128 outputs, columns 199 down to 72 are used.
        const Eigen::Index column = lda - 1 - k;
        // Entry k of phi belongs to row k of the transform, so both must be filled in the same
        // loop and order.
        result.phi.push_back(plda.narrow(solver.eigenvalues()[column], "keys tr and psi give an eigenvalue"));
        for (std::int64_t j = 0; j < lda; ++j)
            rows.push_back(plda.narrow(solver.eigenvectors()(j, column), "keys tr and psi give a transform value"));
    }
    result.model.name = std::string(ModelNames::OfflineDiarizer::pldaRhoFile);
    PldaRhoModel::describe(result.model.writer, p);
    for (const auto& [name, shape] : PldaRhoModel::tensorShapes(p))
        result.model.writer.addTensor(name, shape, std::move(values.at(name)));
    return result;
}

}  // namespace

void convertSpeakerModels(const fs::path& sourceFolder, const fs::path& destinationFolder, std::stop_token stop) {
    for (const char* name : {SpeakerModelSources::segmentation, SpeakerModelSources::embedding,
                             SpeakerModelSources::transform, SpeakerModelSources::plda}) {
        // The error_code overload returns false instead of throwing when the path cannot be
        // examined, so that case is reported as a missing file too.
        std::error_code error;
        if (!fs::is_regular_file(sourceFolder / name, error))
            throw ModelConversionError(std::string(name) + " is missing from " + sourceFolder.string());
    }
    checkStop(stop);

    // One settings object serves both the embedding's sizes and the filter bank's own file, so the
    // two cannot drift apart.
    const FbankModel::Parameters fbank;
    std::vector<PendingModel> models;
    std::int64_t segmentationFrames = 0;
    // Sets segmentationFrames, which the embedding conversion below reads; swapping the two calls
    // would pass it 0.
    models.push_back(
        convertSegmentation(readCheckpoint(sourceFolder, SpeakerModelSources::segmentation), segmentationFrames));
    checkStop(stop);
    models.push_back(
        convertEmbedding(readCheckpoint(sourceFolder, SpeakerModelSources::embedding), fbank, segmentationFrames));
    checkStop(stop);
    auto plda = convertPlda(readArchive(sourceFolder, SpeakerModelSources::transform),
                            readArchive(sourceFolder, SpeakerModelSources::plda));
    // Moves out the model only; plda.phi is still needed for the JSON below.
    models.push_back(std::move(plda.model));
    // The filter bank file is described by its parameters alone; no tensor is added.
    PendingModel fbankModel;
    fbankModel.name = std::string(ModelNames::OfflineDiarizer::fbankFile);
    FbankModel::describe(fbankModel.writer, fbank);
    models.push_back(std::move(fbankModel));
    checkStop(stop);

    // The raw float32 bytes in the machine's own byte order, four per value: 128 eigenvalues make
    // 512 bytes before Base64.
    std::string bytes(plda.phi.size() * 4, '\0');
    std::memcpy(bytes.data(), plda.phi.data(), bytes.size());
    // The nesting of braces decides the result: nlohmann::json makes an object of a list whose
    // items are all pairs led by a string, and an array otherwise, as for the shape.
    const nlohmann::json parameters = {
        {"tensors",
         {{"psi", {{"data_base64", base64Encoded(bytes)}, {"dtype", "float32"}, {"shape", {plda.phi.size()}}}}}}};

    try {
        fs::create_directories(destinationFolder);
        for (const auto& model : models) {
            // A stop at this point leaves the files written so far in the destination.
            checkStop(stop);
            model.writer.write(destinationFolder / model.name);
        }
        // Written last, so it is reached only after every model's write has returned without
        // throwing.
        writeJsonFileAtomically(destinationFolder / ModelNames::OfflineDiarizer::pldaParameters, parameters);
    } catch (const CancellationError&) {
        // Listed ahead of the general handler so that a cancellation reaches the caller unchanged.
        throw;
    } catch (const std::exception& error) {
        // Failures to create the folder, write a model or write the JSON all reach the caller as
        // the same error type, with the destination named.
        throw ModelConversionError("Cannot write the speaker models into " + destinationFolder.string() + ": " +
                                   error.what());
    }
}

}  // namespace velmarin
