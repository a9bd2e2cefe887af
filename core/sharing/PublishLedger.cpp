/*
 * Keeps the record of what one site holds of a podcast, as fingerprints, and compares it with
 * freshly computed ones. A sent package enters through record(); while its decision is open it
 * waits in `pending`, and settle() later applies the outcome. Both go through take() on approval,
 * the one place where the held fingerprints move forward. These calls change only the value in
 * memory, so the caller has to save() afterwards.
 */
#include "sharing/PublishLedger.h"

#include <system_error>

#include <nlohmann/json.hpp>

#include "sharing/PublishTarget.h"
#include "support/JsonFields.h"
#include "support/JsonFile.h"

namespace velmarin {
namespace {

using Status = SubmissionStanding::Status;

// A missing key, a value that isn't an object, or an entry that isn't text fails the whole map, so
// a half-read one is never used.
std::map<std::string, std::string> fingerprintMap(const nlohmann::json& object, std::string_view key) {
    const auto& value = jsonfields::required(object, key);
    if (!value.is_object()) throw RecordDecodingError(std::string(key), "expected an object of texts");
    std::map<std::string, std::string> map;
    for (const auto& [stem, fingerprint] : value.items()) map[stem] = jsonfields::stringValue(fingerprint, key);
    return map;
}

}  // namespace

nlohmann::json PublishLedger::Sent::toJson() const {
    return {{"submission", submission},
            {"at", formatIsoDate(at)},
            {"podcast", podcast},
            {"episodes", episodes},
            {"whole", whole}};
}

PublishLedger::Sent PublishLedger::Sent::fromJson(const nlohmann::json& object) {
    using namespace jsonfields;
    requireObject(object, "sent package");
    Sent sent;
    sent.submission = requiredString(object, "submission");
    sent.at = requiredDate(object, "at");
    sent.podcast = requiredString(object, "podcast");
    sent.episodes = fingerprintMap(object, "episodes");
    sent.whole = requiredBool(object, "whole");
    return sent;
}

PublishChanges PublishLedger::changes(const PublishFingerprints& fingerprints) const {
    PublishChanges changes;
    for (const auto& [stem, fingerprint] : fingerprints.episodes) {
        const auto held = episodes.find(stem);
        // With a=1, b=2 held and a=1, b=3, c=4 computed, the result is b and c.
        if (held == episodes.end() || held->second != fingerprint) changes.stems.insert(stem);
    }
    changes.podcastChanged = !podcast || *podcast != fingerprints.podcast;
    return changes;
}

void PublishLedger::take(const Sent& sent) {
    // A whole package replaces the map, which drops episodes it didn't carry. A partial one only
    // overwrites or adds its own, because the site still holds the rest.
    if (sent.whole) {
        episodes = sent.episodes;
    } else {
        for (const auto& [stem, fingerprint] : sent.episodes) episodes[stem] = fingerprint;
    }
    podcast = sent.podcast;
    lastTaken = sent;
    // Another submission may be waiting by now; its decision is still open, so it stays.
    if (pending && pending->submission == sent.submission) pending.reset();
}

void PublishLedger::record(const Sent& sent, Status status) {
    switch (status) {
    case Status::uploading:
    // There is room for one waiting package: a newer one displaces the older.
    case Status::pending: pending = sent; break;
    case Status::approved: take(sent); break;
    case Status::rejected:
    // The held fingerprints stay as they were, so the episodes of a refused package still show up
    // in changes().
    case Status::failed: pending.reset(); break;
    }
}

void PublishLedger::settle(Status status) {
    if (!pending) return;
    switch (status) {
    case Status::uploading:
    case Status::pending: break;
    // The copy matters: take() resets `pending`, and a reference to its content would be left
    // pointing at a destroyed object.
    case Status::approved: take(Sent(*pending)); break;
    case Status::rejected:
    case Status::failed: pending.reset(); break;
    }
}

std::filesystem::path PublishLedger::url(const Uuid& target, const PodcastFolder& folder) {
    return folder.publishDirectory() / (target.text() + ".json");
}

PublishLedger PublishLedger::load(const PublishTarget& target, const PodcastFolder& folder) {
    try {
        auto ledger = fromJson(readJsonFile(url(target.id, folder)));
        // Fingerprints taken by another address say nothing about this one. Versions up to
        // currentVersion are accepted; with currentVersion 1, a file saying 2 is set aside.
        if (ledger.version > currentVersion || !(ledger.site == target.site)) return PublishLedger(target.site);
        return ledger;
    } catch (const std::exception&) {
        return PublishLedger(target.site);
    }
}

void PublishLedger::save(const Uuid& target, const PodcastFolder& folder) const {
    writeJsonFileAtomically(url(target, folder), toJson());
}

void PublishLedger::remove(const Uuid& target, const PodcastFolder& folder) noexcept {
    std::error_code ignored;
    // The error_code overload reports failure instead of throwing, and a file that doesn't exist
    // is no error to it.
    std::filesystem::remove(url(target, folder), ignored);
}

nlohmann::json PublishLedger::toJson() const {
    nlohmann::json object = {{"version", version}, {"site", site.text()}, {"episodes", episodes}};
    // Unset values are left out rather than written as null, and fromJson reads a missing key back
    // as unset.
    if (podcast) object["podcast"] = *podcast;
    if (lastTaken) object["lastTaken"] = lastTaken->toJson();
    if (pending) object["pending"] = pending->toJson();
    return object;
}

PublishLedger PublishLedger::fromJson(const nlohmann::json& object) {
    using namespace jsonfields;
    requireObject(object, "publish ledger");
    const auto version = requiredInteger(object, "version");
    const auto site = Url::parse(requiredString(object, "site"));
    if (!site) throw RecordDecodingError("site", "not an address");
    PublishLedger ledger(*site);
    ledger.version = version;
    ledger.podcast = optionalString(object, "podcast");
    ledger.episodes = fingerprintMap(object, "episodes");
    if (const auto* taken = member(object, "lastTaken")) ledger.lastTaken = Sent::fromJson(*taken);
    if (const auto* waiting = member(object, "pending")) ledger.pending = Sent::fromJson(*waiting);
    return ledger;
}

}  // namespace velmarin
