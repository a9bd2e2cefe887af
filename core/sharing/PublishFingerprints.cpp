/*
 * Builds the fingerprints that tell whether a podcast, or one of its episodes, differs from what
 * was published before. The speaker registry is read once and serves both halves of the work:
 * naming the speakers in each episode's diarization, and the podcast part. Each episode gets its
 * own hasher, fed with its finished result files; the podcast hasher then takes the analyzer file,
 * the speakers and a line of feed data per episode. Lists are sorted before hashing, so the order
 * in which speakers or episodes arrive does not show up as a change.
 */
#include "sharing/PublishFingerprints.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "feeds/ParsedFeed.h"
#include "speakers/Diarization.h"
#include "speakers/SpeakerRegistry.h"
#include "speakers/Utterance.h"
#include "support/CancellationError.h"
#include "support/JsonFile.h"
#include "support/Sha256.h"
#include "support/Text.h"

namespace velmarin {
namespace {

namespace fs = std::filesystem;

// Lines in the order of their composed forms' code points (UTF-8 byte order),
// joined by line feeds with none after the last.
std::string joinedLines(std::vector<std::string> lines) {
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(lines.size());
    // std::move is only a cast here: toNFC has read the line before the pair is built from it, so
    // the sort key never comes from an emptied string.
    for (auto& line : lines) keyed.emplace_back(text::toNFC(line), std::move(line));
    // Only the key is composed; the text joined below keeps its own bytes. Lines whose composed
    // forms are equal stay in incoming order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string joined;
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        if (i > 0) joined.push_back('\n');
        joined += keyed[i].second;
    }
    return joined;
}

std::optional<std::string> readIfPossible(const fs::path& file) {
    try {
        return readFile(file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Seconds as the shortest text that reads back as the same double, ".0" for whole numbers.
std::string secondsText(double seconds) { return Utterance::startText(seconds); }

struct Speakers {
    std::vector<GlobalSpeaker> list;
    std::string line(const GlobalSpeaker& speaker) const { return speaker.id.text() + "=" + speaker.name; }
    // The pointer leads into `list`, so it holds only while the list is left alone.
    const GlobalSpeaker* find(const Uuid& id) const {
        const auto found = std::find_if(list.begin(), list.end(), [&](const auto& s) { return s.id == id; });
        return found == list.end() ? nullptr : &*found;
    }
};

}  // namespace

std::string PublishFingerprints::hex(const std::array<std::uint8_t, 32>& digest) {
    // Half of the 32-byte digest: 16 bytes give 32 digits.
    return hexString(digest.data(), 16);
}

PublishFingerprints PublishFingerprints::compute(const PodcastFolder& folder, const std::vector<EpisodeRef>& episodes,
                                                 std::stop_token stop) {
    Speakers speakers{SpeakerRegistry::load(folder).speakers};
    PublishFingerprints result;

    for (const auto& episode : episodes) {
        if (stop.stop_requested()) throw CancellationError();
        const auto stem = EpisodeKey::fileStem(episode.key);
        Sha256Hasher hasher;
        bool counted = false;
        // Tag, size and bytes of a file that can be read; nothing otherwise.
        const auto add = [&](char tag, const fs::path& file) -> std::optional<std::string> {
            auto bytes = readIfPossible(file);
            if (!bytes) return std::nullopt;
            // The size marks where a file ends, so bytes can't shift between files unnoticed: a
            // transcript "hello" is hashed as "t:5:hello".
            hasher.update(std::string(1, tag) + ":" + std::to_string(bytes->size()) + ":");
            hasher.update(*bytes);
            counted = true;
            return bytes;
        };
        // A file left on disk counts only while its state is done.
        if (episode.transcriptState == TranscriptState::done)
            add('t', folder.transcriptsDirectory() / (stem + ".json"));
        if (episode.analysisState == AnalysisState::done) add('a', folder.analysisDirectory() / (stem + ".json"));
        if (episode.diarizationState == DiarizationState::done) {
            // The diarization file holds only speaker ids, so the names are hashed as well.
            // Renaming a speaker then changes every episode whose clusters refer to them, though
            // its files stay the same.
            if (const auto bytes = add('d', folder.diarizationDirectory() / (stem + ".json"))) {
                std::optional<Diarization> record;
                try {
                    record = Diarization::fromJson(nlohmann::json::parse(*bytes));
                    record->validateNumbers();
                } catch (const std::exception&) {
                    // validateNumbers can throw after `record` was set. The file's bytes stay in
                    // the hash; only the names part is left out.
                    record.reset();
                }
                if (record) {
                    std::vector<std::string> names;
                    for (const auto& cluster : record->clusters) {
                        // Clusters without a speaker, or with an id the registry lacks, add
                        // nothing. Two clusters of one speaker add the line twice.
                        if (!cluster.globalSpeakerID) continue;
                        if (const auto* speaker = speakers.find(*cluster.globalSpeakerID))
                            names.push_back(speakers.line(*speaker));
                    }
                    hasher.update("n:" + joinedLines(std::move(names)));
                }
            }
        }
        // An episode with no readable result file gets no entry at all, not the hash of empty
        // input.
        if (counted) result.episodes[stem] = hex(hasher.finish());
    }

    Sha256Hasher podcast;
    if (const auto analyzer = readIfPossible(folder.analyzerPath())) podcast.update(*analyzer);
    std::vector<std::string> speakerLines;
    for (const auto& speaker : speakers.list) speakerLines.push_back(speakers.line(speaker));
    podcast.update("speakers:" + joinedLines(std::move(speakerLines)));
    std::vector<std::string> episodeLines;
    for (const auto& episode : episodes) {
        // Missing values leave their separators in place, so fields keep their positions: stem
        // "a", no guid, title "T", published at 1.5 seconds, no enclosure and 60 seconds long
        // gives "a||T|1.5||60.0".
        std::string line = EpisodeKey::fileStem(episode.key);
        line += "|" + episode.guid.value_or("");
        line += "|" + episode.title;
        line += "|";
        if (episode.publishedAt) {
            // The count is taken as microseconds: 1,500,000 becomes 1.5.
            const auto micros = episode.publishedAt->time_since_epoch().count();
            line += secondsText(static_cast<double>(micros) / 1e6);
        }
        line += "|";
        if (episode.enclosureURL) line += episode.enclosureURL->text();
        line += "|";
        if (episode.duration) line += secondsText(*episode.duration);
        episodeLines.push_back(std::move(line));
    }
    podcast.update("episodes:" + joinedLines(std::move(episodeLines)));
    result.podcast = hex(podcast.finish());
    return result;
}

}  // namespace velmarin
