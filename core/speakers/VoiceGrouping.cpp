/*
 * Clusters voice embeddings greedily. Items of the common length are turned into unit vectors with
 * weights, visited from longest to shortest, and each either joins the most similar open group or
 * founds a new one. A group's centroid moves with every member, so the visiting order affects the
 * outcome. Once all voices are placed, each group's centroid is computed afresh from its members,
 * and the sightings report their similarity to that final centroid, not to the one they were
 * compared with on joining.
 */
#include "speakers/VoiceGrouping.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_set>

#include "support/Text.h"

namespace velmarin::VoiceGrouping {

namespace {

// Sums in single precision on purpose: the grouping is specified in 32-bit
// arithmetic, and the bar comparison depends on it.
float dot(const std::vector<float>& a, const std::vector<float>& b) {
    float sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
    return sum;
}

std::vector<float> scaled(const std::vector<float>& vector, float factor) {
    std::vector<float> result(vector.size());
    for (std::size_t i = 0; i < vector.size(); ++i) result[i] = vector[i] * factor;
    return result;
}

void addScaled(std::vector<float>& sum, const std::vector<float>& vector, float factor) {
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += factor * vector[i];
}

// The dot product equals the cosine only because callers pass unit vectors; empty or unequal
// lengths count as no similarity.
float similarity(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.empty() || a.size() != b.size()) return 0;
    return dot(a, b);
}

// Longer first; a NaN duration sorts last instead of breaking the order.
double orderKey(double duration) { return std::isnan(duration) ? -std::numeric_limits<double>::infinity() : duration; }

struct Building {
    std::vector<float> sum;
    std::vector<float> centroid;
    std::vector<std::size_t> members;
    std::unordered_set<std::string> stems;
};

}  // namespace

// The negated test also catches NaN, which weighs 1 like any voice of a second or less; 90 seconds
// weigh 90, 4000 weigh 600.
float weight(double duration) {
    if (!(duration > 1)) return 1;
    if (duration > 600) return 600;
    return static_cast<float>(duration);
}

std::vector<float> normalized(const std::vector<float>& vector) {
    if (vector.empty()) return vector;
    const float squares = dot(vector, vector);
    // Negated so that a NaN sum also returns the input unchanged; dividing by a zero length would
    // fill the vector with NaN or infinity.
    if (!(squares > 0)) return vector;
    return scaled(vector, 1.0f / std::sqrt(squares));
}

std::vector<float> centroid(const std::vector<WeightedEmbedding>& entries) {
    if (entries.empty()) return {};
    const std::size_t length = entries.front().embedding.size();
    if (length == 0) return {};
    std::vector<float> sum(length, 0.0f);
    for (const auto& entry : entries)
        if (entry.embedding.size() == length) addScaled(sum, normalized(entry.embedding), entry.weight);
    return normalized(sum);
}

std::vector<Group> group(const std::vector<Item>& items, double threshold) {
    if (items.empty()) return {};
    const std::size_t length = items.front().embedding.size();
    if (length == 0) return {};

    // Points into `items`, which must stay unchanged for the whole call. The arrays below run
    // parallel to it, so one index means the same voice in each.
    std::vector<const Item*> kept;
    for (const auto& item : items)
        if (item.embedding.size() == length) kept.push_back(&item);

    std::vector<std::string> ids;
    std::vector<std::vector<float>> units;
    std::vector<float> weights;
    ids.reserve(kept.size());
    units.reserve(kept.size());
    weights.reserve(kept.size());
    for (const Item* item : kept) {
        ids.push_back(text::toNFC(item->id()));
        units.push_back(normalized(item->embedding));
        weights.push_back(weight(item->duration));
    }

    std::vector<std::size_t> visiting(kept.size());
    std::iota(visiting.begin(), visiting.end(), std::size_t{0});
    // Equal durations are ordered by normalized id, so the result doesn't depend on the input
    // order as long as ids differ.
    std::sort(visiting.begin(), visiting.end(), [&](std::size_t a, std::size_t b) {
        const double da = orderKey(kept[a]->duration), db = orderKey(kept[b]->duration);
        if (da != db) return da > db;
        return ids[a] < ids[b];
    });

    // A threshold of 0.3 gives a bar of about 0.7. With thresholds up to 1 an all-zero embedding,
    // whose similarity is 0, never passes and founds its own group.
    const auto bar = static_cast<float>(1.0 - threshold);
    std::vector<Building> buildings;
    for (const std::size_t i : visiting) {
        const auto& stem = kept[i]->stem;
        Building* chosen = nullptr;
        float best = 0;
        for (auto& building : buildings) {
            // Skipped even when it is the closest match: the voice then goes to the next best
            // group above the bar, or founds one.
            if (building.stems.contains(stem)) continue;
            const float s = similarity(building.centroid, units[i]);
            // Strictly greater, so on equal similarity the group founded earlier keeps the voice.
            if (s > bar && (chosen == nullptr || s > best)) {
                chosen = &building;
                best = s;
            }
        }
        if (chosen != nullptr) {
            // The sum stays unscaled and only the centroid is normalized; adding to the centroid
            // instead would lose the weight of earlier members.
            addScaled(chosen->sum, units[i], weights[i]);
            chosen->centroid = normalized(chosen->sum);
            chosen->members.push_back(i);
            chosen->stems.insert(stem);
        } else {
            buildings.push_back({scaled(units[i], weights[i]), units[i], {i}, {stem}});
        }
    }

    std::vector<Group> groups;
    groups.reserve(buildings.size());
    for (const auto& building : buildings) {
        std::vector<WeightedEmbedding> entries;
        entries.reserve(building.members.size());
        for (const std::size_t m : building.members) entries.push_back({units[m], weights[m]});

        Group result;
        result.centroid = centroid(entries);
        for (const std::size_t m : building.members) {
            const Item& item = *kept[m];
            result.sightings.push_back({item.stem, item.episodeKey, item.localSpeakerID, item.duration,
                                        static_cast<double>(similarity(result.centroid, units[m]))});
        }
        // The founder was pushed first, and the visiting order makes it the longest member.
        result.anchor = kept[building.members.front()]->id();
        groups.push_back(std::move(result));
    }
    return groups;
}

}  // namespace velmarin::VoiceGrouping
