#include "speech/runtime/Model.h"

#include "speech/runtime/EmbeddingModel.h"
#include "speech/runtime/FbankModel.h"
#include "speech/runtime/GgufFile.h"
#include "speech/runtime/PldaRhoModel.h"
#include "speech/runtime/SegmentationModel.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

namespace velmarin {

std::vector<FeatureMap> Model::predictBatch(const std::vector<ZeroCopyDiarizerFeatureProvider>& inputs) const {
    std::vector<FeatureMap> results(inputs.size());
    RuntimeThreads::parallelFor(static_cast<std::int64_t>(inputs.size()), [&](std::int64_t i) {
        results[static_cast<std::size_t>(i)] = predict(inputs[static_cast<std::size_t>(i)]);
    });
    return results;
}

Tensor Model::requireInput(const ZeroCopyDiarizerFeatureProvider& inputs, const std::string& name, std::size_t rank) {
    auto value = inputs.featureValue(name);
    if (!value || value->empty()) throw ModelPredictionError("missing input " + name);
    if (value->shape().size() != rank)
        throw ModelPredictionError("input " + name + " must have " + std::to_string(rank) + " dimensions");
    if (value->type() == ElementType::int32) throw ModelPredictionError("input " + name + " must hold floats");
    return *value;
}

std::shared_ptr<const Model> loadModel(const std::filesystem::path& path) {
    const GgufFile file = GgufFile::read(path);
    const std::string architecture = file.architecture();
    if (architecture == FbankModel::architectureName) return std::make_shared<FbankModel>(file);
    if (architecture == SegmentationModel::architectureName) return std::make_shared<SegmentationModel>(file);
    if (architecture == EmbeddingModel::architectureName) return std::make_shared<EmbeddingModel>(file);
    if (architecture == PldaRhoModel::architectureName) return std::make_shared<PldaRhoModel>(file);
    throw ModelLoadError(ModelLoadError::Kind::unknownArchitecture, path,
                         architecture.empty() ? "no architecture named" : "unknown architecture " + architecture);
}

namespace RuntimeThreads {
namespace {
std::atomic<int> chosen{0};
}

int count() {
    const int set = chosen.load();
    if (set > 0) return set;
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void setCount(int threads) { chosen.store(std::max(0, threads)); }

void parallelFor(std::int64_t n, const std::function<void(std::int64_t)>& body) {
    if (n <= 0) return;
    const auto workers = static_cast<std::int64_t>(std::min<std::int64_t>(count(), n));
    if (workers <= 1) {
        for (std::int64_t i = 0; i < n; ++i) body(i);
        return;
    }
    std::atomic<std::int64_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr firstError;
    std::mutex errorMutex;
    auto work = [&] {
        for (;;) {
            const auto i = next.fetch_add(1);
            if (i >= n || failed.load()) return;
            try {
                body(i);
            } catch (...) {
                std::lock_guard lock(errorMutex);
                if (!firstError) firstError = std::current_exception();
                failed.store(true);
            }
        }
    };
    std::vector<std::jthread> threads;
    for (std::int64_t t = 1; t < workers; ++t) threads.emplace_back(work);
    work();
    threads.clear();
    if (firstError) std::rethrow_exception(firstError);
}
}  // namespace RuntimeThreads

}  // namespace velmarin
