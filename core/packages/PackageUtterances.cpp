/*
 * Joins a transcript and its diarization into speaker turns and carries those turns to and from
 * JSON files. Building resolves a turn's local voice through its diarization cluster to a speaker
 * in the registry. Saving writes the object that toJson gives; loading decodes with fromJson first
 * and then adds the version and time checks that decoding leaves out.
 */
#include "packages/PackageUtterances.h"

#include <nlohmann/json.hpp>

#include "packages/PackageError.h"
#include "packages/PackageJson.h"
#include "speakers/Utterances.h"
#include "support/JsonFields.h"
#include "support/JsonFile.h"
#include "support/NumericValidation.h"

namespace velmarin {

using nlohmann::json;

PackageUtterances PackageUtterances::build(const std::string& episodeKey, const Transcript& transcript,
                                           const Diarization& diarization, const SpeakerRegistry& registry) {
    PackageUtterances result;
    result.episodeKey = episodeKey;
    for (const auto& utterance : Utterances::build(transcript, diarization)) {
        Turn turn{utterance.start, utterance.end, utterance.localSpeakerID, std::nullopt, std::nullopt,
                  false,           utterance.text};
        // A turn without a voice has no cluster to look up. When the cluster, its global id or the
        // registry entry is missing, the turn keeps its local id, gets no name and stays
        // unconfirmed, so confirmed is true only next to a named speaker.
        const auto* cluster = turn.localSpeakerID.empty() ? nullptr : diarization.cluster(turn.localSpeakerID);
        if (cluster != nullptr && cluster->globalSpeakerID) {
            if (const auto speaker = registry.speaker(*cluster->globalSpeakerID)) {
                turn.speakerID = speaker->id;
                // The name is taken from the registry at this moment; a later rename does not
                // reach a file already written.
                turn.speaker = speaker->name;
                turn.confirmed = cluster->confirmed;
            }
        }
        result.utterances.push_back(std::move(turn));
    }
    return result;
}

nlohmann::json PackageUtterances::toJson() const {
    json turns = json::array();
    for (const auto& turn : utterances) {
        json object = {
            {"start", turn.start},         {"end", turn.end},   {"localSpeakerID", turn.localSpeakerID},
            {"confirmed", turn.confirmed}, {"text", turn.text},
        };
        if (turn.speakerID) object["speakerID"] = turn.speakerID->text();
        if (turn.speaker) object["speaker"] = *turn.speaker;
        turns.push_back(std::move(object));
    }
    return {{"version", version}, {"episodeKey", episodeKey}, {"utterances", std::move(turns)}};
}

PackageUtterances PackageUtterances::fromJson(const nlohmann::json& object) {
    using namespace jsonfields;
    requireObject(object, "utterance file");
    PackageUtterances file;
    file.version = requiredInteger(object, "version");
    file.episodeKey = requiredString(object, "episodeKey");
    const auto& turns = required(object, "utterances");
    if (!turns.is_array()) throw RecordDecodingError("utterances", "expected an array");
    file.utterances.reserve(turns.size());
    for (const auto& element : turns) {
        requireObject(element, "utterances");
        Turn turn;
        turn.start = requiredNumber(element, "start");
        turn.end = requiredNumber(element, "end");
        turn.localSpeakerID = requiredString(element, "localSpeakerID");
        // A turn may lack the id, but a text that is not a UUID fails the whole file, not just
        // this turn.
        if (const auto id = optionalString(element, "speakerID")) {
            turn.speakerID = Uuid::parse(*id);
            if (!turn.speakerID) throw RecordDecodingError("speakerID", "not a UUID");
        }
        turn.speaker = optionalString(element, "speaker");
        turn.confirmed = requiredBool(element, "confirmed");
        turn.text = requiredString(element, "text");
        file.utterances.push_back(std::move(turn));
    }
    return file;
}

void PackageUtterances::save(const std::filesystem::path& file) const {
    // The JSON text is finished before the write begins, so a non-finite time throws with the
    // target file untouched.
    packagejson::writeIntoExistingFolder(file, compactJson(toJson()));
}

PackageUtterances PackageUtterances::load(const std::filesystem::path& file) {
    auto result = fromJson(readJsonFile(file));
    // This follows decoding, so a version 2 file gets this error only if its keys still fit the
    // layout read above; otherwise the decoding error comes first.
    if (result.version > currentVersion) throw PackageError::unsupportedVersion(result.version);
    // Start and end are checked separately, never against each other, because a turn may end
    // before it starts.
    for (const auto& turn : result.utterances) {
        NumericValidation::time(turn.start, "utterance start");
        NumericValidation::time(turn.end, "utterance end");
    }
    return result;
}

}  // namespace velmarin
