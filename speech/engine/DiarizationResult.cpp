/*
 * Builds the result records of a run, converts them to and from JSON, and derives figures from the
 * stage times. The timing constructor computes both totals once and stores them; the percentages
 * and the JSON code then use those stored values and never add the stages up again. Changing a
 * stage field afterwards therefore leaves the totals stale. The percentages and the bottleneck
 * both go through one stage table, so names and order agree.
 */
#include "speech/engine/DiarizationResult.h"

#include "speech/engine/EngineJson.h"

#include <nlohmann/json.hpp>

namespace velmarin {

// Each call draws a random id, so two segments built from equal arguments still differ in id.
TimedSpeakerSegment::TimedSpeakerSegment(std::string speakerId_, std::vector<float> embedding_, float startTimeSeconds_,
                                         float endTimeSeconds_, float qualityScore_)
    : id(Uuid::random()), speakerId(std::move(speakerId_)), embedding(std::move(embedding_)),
      startTimeSeconds(startTimeSeconds_), endTimeSeconds(endTimeSeconds_), qualityScore(qualityScore_) {}

void to_json(nlohmann::json& json, const ChunkEmbedding& value) {
    json = nlohmann::json::object();
    json["speakerId"] = value.speakerId;
    json["chunkIndex"] = value.chunkIndex;
    json["speakerIndex"] = value.speakerIndex;
    json["startTimeSeconds"] = value.startTimeSeconds;
    json["endTimeSeconds"] = value.endTimeSeconds;
    json["embedding256"] = value.embedding256;
    json["rho128"] = value.rho128;
}

void from_json(const nlohmann::json& json, ChunkEmbedding& value) {
    json.at("speakerId").get_to(value.speakerId);
    // Read through the strict helper, which throws on a fraction or a value outside int, where
    // get_to would convert it silently.
    value.chunkIndex = enginejson::integer(json, "chunkIndex");
    value.speakerIndex = enginejson::integer(json, "speakerIndex");
    json.at("startTimeSeconds").get_to(value.startTimeSeconds);
    json.at("endTimeSeconds").get_to(value.endTimeSeconds);
    json.at("embedding256").get_to(value.embedding256);
    json.at("rho128").get_to(value.rho128);
}

// Stage times 1, 2, 3, 4, 5 and 6 give an inference total of 3 + 4 + 5 = 12 and a processing total
// of 21. The brackets spell out left-to-right addition; another grouping could change the last
// bits, which the exact equality operator would notice.
PipelineTimings::PipelineTimings(double compilation, double loading, double segmentation, double embedding,
                                 double clustering, double postProcessing)
    : modelCompilationSeconds(compilation), audioLoadingSeconds(loading), segmentationSeconds(segmentation),
      embeddingExtractionSeconds(embedding), speakerClusteringSeconds(clustering),
      postProcessingSeconds(postProcessing), totalInferenceSeconds((segmentation + embedding) + clustering),
      totalProcessingSeconds(((((compilation + loading) + segmentation) + embedding) + clustering) + postProcessing) {}

namespace {

// The order matters: bottleneckStage settles ties by it. A new stage also needs the array size
// here and the constructor's total changed.
std::array<std::pair<const char*, double>, 6> stages(const PipelineTimings& t) {
    return {{{"Model Compilation", t.modelCompilationSeconds},
             {"Audio Loading", t.audioLoadingSeconds},
             {"Segmentation", t.segmentationSeconds},
             {"Embedding Extraction", t.embeddingExtractionSeconds},
             {"Speaker Clustering", t.speakerClusteringSeconds},
             {"Post Processing", t.postProcessingSeconds}}};
}

}  // namespace

std::map<std::string, double> PipelineTimings::stagePercentages() const {
    std::map<std::string, double> percentages;
    // Written as a negation so that a NaN total also gives an empty map, as zero and negative
    // totals do.
    if (!(totalProcessingSeconds > 0.0)) return percentages;
    // 3 seconds of a stored total of 12 is 25 percent. Totals read from JSON are not checked
    // against the stages, so the shares need not add up to 100.
    for (const auto& [name, seconds] : stages(*this)) percentages[name] = seconds / totalProcessingSeconds * 100.0;
    return percentages;
}

// With all times at zero the first stage, "Model Compilation", is returned, so the text is never
// empty.
std::string PipelineTimings::bottleneckStage() const {
    const auto all = stages(*this);
    std::size_t best = 0;
    for (std::size_t i = 1; i < all.size(); ++i)
        if (all[i].second > all[best].second) best = i;
    return all[best].first;
}

void to_json(nlohmann::json& json, const PipelineTimings& value) {
    json = nlohmann::json::object();
    json["modelCompilationSeconds"] = value.modelCompilationSeconds;
    json["audioLoadingSeconds"] = value.audioLoadingSeconds;
    json["segmentationSeconds"] = value.segmentationSeconds;
    json["embeddingExtractionSeconds"] = value.embeddingExtractionSeconds;
    json["speakerClusteringSeconds"] = value.speakerClusteringSeconds;
    json["postProcessingSeconds"] = value.postProcessingSeconds;
    json["totalInferenceSeconds"] = value.totalInferenceSeconds;
    json["totalProcessingSeconds"] = value.totalProcessingSeconds;
}

void from_json(const nlohmann::json& json, PipelineTimings& value) {
    json.at("modelCompilationSeconds").get_to(value.modelCompilationSeconds);
    json.at("audioLoadingSeconds").get_to(value.audioLoadingSeconds);
    json.at("segmentationSeconds").get_to(value.segmentationSeconds);
    json.at("embeddingExtractionSeconds").get_to(value.embeddingExtractionSeconds);
    json.at("speakerClusteringSeconds").get_to(value.speakerClusteringSeconds);
    json.at("postProcessingSeconds").get_to(value.postProcessingSeconds);
    json.at("totalInferenceSeconds").get_to(value.totalInferenceSeconds);
    json.at("totalProcessingSeconds").get_to(value.totalProcessingSeconds);
}

}  // namespace velmarin
