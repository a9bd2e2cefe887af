/*
 * Loads the four diarization models and the psi vector and bundles them into one value whose
 * members are set once, by its constructor. The loader asks the model store for two groups,
 * because one request carries a single compute-unit choice and the filter bank stays on the CPU.
 * Each model is then picked out of its group by file name, with a missing one turned into an
 * error. Psi comes last, from a JSON parameters file whose base64 text is decoded into 32-bit
 * floats, checked for finiteness and matched against its folder's revision marker. A failure at
 * any step throws, so a caller never receives a partly filled set.
 */
#include "speech/engine/OfflineDiarizerModels.h"

#include "speech/engine/OfflineDiarizationError.h"
#include "speech/models/ModelCache.h"
#include "speech/models/ModelNames.h"
#include "speech/models/RetryPolicy.h"
#include "speech/models/SystemInfo.h"
#include "speech/runtime/ANEMemoryOptimizer.h"
#include "speech/runtime/Finite.h"
#include "speech/runtime/ModelLoadError.h"
#include "support/PointDecimal.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

namespace velmarin {
namespace fs = std::filesystem;
namespace {

// Standard alphabet; anything else (line breaks included) is skipped.
std::optional<std::string> decodeBase64Lenient(const std::string& text) {
    // Collects six bits per letter and writes a byte whenever eight are waiting. For example
    // "AACAPw==" gives 36 bits: four bytes go out (00 00 80 3F) and the last four bits are
    // dropped. Empty text gives an empty string, not nullopt.
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    bool padding = false;
    for (char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else {
            // An equals sign is only remembered here, so line breaks after it still pass, while a
            // further letter, as in "AA=A", makes the whole text invalid.
            padding = padding || c == '=';
            continue;
        }
        if (padding) return std::nullopt;  // data after padding
        // Old bits may shift out of the top of the buffer unharmed: before this step fewer than
        // eight bits are still unwritten, so at most thirteen matter after it.
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xffu));
        }
    }
    return out;
}

ModelHub::LoadedModels loadGroup(const std::vector<std::string>& names, const fs::path& directory,
                                 ModelHub::ComputeUnits units, const DownloadProgressHandler& progressHandler,
                                 std::stop_token stop) {
    return ModelHub::loadModels(Repo::diarizer, names, directory, units, "offline", DownloadConfig::defaults(),
                                progressHandler, stop);
}

// Looks a model up by its file name in a loaded group. An absent entry and a null pointer are
// treated alike, and `name` serves only the error, so the pointer returned is never null.
std::shared_ptr<const Model> take(const ModelHub::LoadedModels& models, std::string_view file, const char* name) {
    auto found = models.find(std::string(file));
    if (found == models.end() || !found->second) throw OfflineDiarizationError::modelNotLoaded(name);
    return found->second;
}

}  // namespace

OfflineDiarizerModels::OfflineDiarizerModels(std::shared_ptr<const Model> segmentationModel,
                                             std::shared_ptr<const Model> fbankModel,
                                             std::shared_ptr<const Model> embeddingModel,
                                             std::shared_ptr<const Model> pldaRhoModel, std::vector<double> pldaPsi,
                                             double compilationDuration)
    : segmentationModel_(std::move(segmentationModel)), fbankModel_(std::move(fbankModel)),
      embeddingModel_(std::move(embeddingModel)), pldaRhoModel_(std::move(pldaRhoModel)), pldaPsi_(std::move(pldaPsi)),
      compilationDuration_(compilationDuration) {}

const Logger& OfflineDiarizerModels::logger() {
    // Built on the first call and shared from then on; the language makes this initialization
    // happen once even when several threads arrive together.
    static const Logger instance = speechLogger("OfflineDiarizerModels");
    return instance;
}

fs::path OfflineDiarizerModels::defaultModelsDirectory() { return MLModelConfigurationUtils::defaultModelsDirectory(); }

OfflineDiarizerModels OfflineDiarizerModels::load(const std::optional<fs::path>& directory,
                                                  std::optional<ModelHub::ComputeUnits> units,
                                                  const DownloadProgressHandler& progressHandler,
                                                  std::stop_token stop) {
    namespace names = ModelNames::OfflineDiarizer;
    const fs::path folder = directory.value_or(defaultModelsDirectory());
    logger().info("Loading offline diarization models from " + folder.string());
    const auto started = std::chrono::steady_clock::now();
    const auto mainUnits = units.value_or(ModelHub::ComputeUnits::all);

    // These three share one request because they run on the same units. The names passed here must
    // be the ones `take` looks up below, or the load ends in modelNotLoaded.
    const auto first = loadGroup(
        {std::string(names::segmentationFile), std::string(names::embeddingFile), std::string(names::pldaRhoFile)},
        folder, mainUnits, progressHandler, stop);
    auto segmentation = take(first, names::segmentationFile, "Segmentation");
    auto embedding = take(first, names::embeddingFile, "Embedding");
    auto plda = take(first, names::pldaRhoFile, "PldaRho");
    const auto second = loadGroup({std::string(names::fbankFile)}, folder, ModelHub::ComputeUnits::cpuOnly,
                                  progressHandler, stop);
    auto fbank = take(second, names::fbankFile, "FBank");
    // Read after both groups, so a failed model load is reported before any problem with the
    // parameters file.
    auto psi = loadPLDAPsi(folder);

    // Spans both group loads and the psi file, and is also what compilationDuration() later
    // reports.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    logger().info("Offline diarization models ready (compile: " + fixedDecimal(seconds, 2) +
                  "s, computeUnits: segmentation/embedding/plda=" + ModelHub::computeUnitsName(mainUnits) +
                  ", fbank=" + ModelHub::computeUnitsName(ModelHub::ComputeUnits::cpuOnly) + ")");
    return OfflineDiarizerModels(std::move(segmentation), std::move(fbank), std::move(embedding), std::move(plda),
                                 std::move(psi), seconds);
}

// Goes from file to JSON to base64 to floats, then checks the values and the file. Structural
// faults become processingFailed, while bad numbers and a failed file check become damagedInstall,
// so callers can tell the two apart.
std::vector<double> OfflineDiarizerModels::loadPLDAPsi(const fs::path& directory) {
    const std::string name(ModelNames::OfflineDiarizer::pldaParameters);
    // The order is the precedence: a file directly in the folder wins over one in a subfolder, and
    // the search stops at the first that exists.
    const fs::path candidates[] = {directory / name, directory / "speaker-diarization" / name,
                                   directory / "speaker-diarization-coreml" / name,
                                   directory / "speaker-diarization-offline" / name};
    const fs::path* chosen = nullptr;
    for (const auto& candidate : candidates) {
        // With an error code, a candidate that can't be examined counts as absent and the search
        // moves on instead of throwing.
        std::error_code ignored;
        if (fs::exists(candidate, ignored)) {
            chosen = &candidate;
            break;
        }
    }
    if (!chosen)
        throw OfflineDiarizationError::processingFailed("PLDA parameters file not found in " + directory.string());
    // The folder of the file that was found, which may be a subfolder of `directory`; the damage
    // report and the revision marker both refer to this one.
    const fs::path folder = chosen->parent_path();
    const auto damaged = [&](const std::string& what) {
        return ModelFileError(ModelFileError::Kind::damagedInstall, folder,
                              ModelCache::damagedInstallDescription(folder), name + ": " + what);
    };
    std::ifstream in(*chosen, std::ios::binary);
    if (!in)
        throw fs::filesystem_error("Cannot read the PLDA parameters", *chosen,
                                   std::make_error_code(std::errc::permission_denied));
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const auto json = nlohmann::json::parse(bytes.str());
    const auto failed = [] {
        return OfflineDiarizationError::processingFailed("Failed to decode PLDA psi parameters");
    };
    // The order of the tests matters: the JSON value is const, and indexing a const object by a
    // key it lacks is undefined, so contains() must come before each use of [].
    if (!json.is_object() || !json.contains("tensors") || !json["tensors"].is_object()) throw failed();
    const auto& tensors = json["tensors"];
    if (!tensors.contains("psi") || !tensors["psi"].is_object()) throw failed();
    const auto& psi = tensors["psi"];
    if (!psi.contains("data_base64") || !psi["data_base64"].is_string()) throw failed();
    const auto decoded = decodeBase64Lenient(psi["data_base64"].get<std::string>());
    if (!decoded) throw failed();
    if (decoded->size() < 4) throw OfflineDiarizationError::processingFailed("PLDA psi tensor is empty");
    // Four bytes make one value and leftover bytes are ignored, so 10 bytes give 2 values. The
    // check above guarantees at least one.
    std::vector<double> values(decoded->size() / 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        float value;
        // Copying the bytes avoids reading a float through a char pointer that may not be aligned
        // for it. The bytes are taken in the machine's own order and then widened to double.
        std::memcpy(&value, decoded->data() + 4 * i, 4);
        values[i] = value;
    }
    // The clustering uses these in every run, and no header check sees a damaged value.
    if (!allFinite(values)) throw damaged("tensor psi holds a value that is not a finite number");
    try {
        // Comes after decoding, so a file with the wrong structure is reported as
        // processingFailed. A ModelLoadError from this check is rethrown as a damaged install that
        // names the file and keeps the detail.
        ModelCache::checkConvertedFile(*chosen, ModelCache::readRevisionMarker(folder));
    } catch (const ModelLoadError& error) {
        throw damaged(error.detail());
    }
    return values;
}

}  // namespace velmarin
