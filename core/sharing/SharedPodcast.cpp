/*
 * Converts the records of a catalogue of shared podcasts to and from JSON: a podcast holds
 * packages, and a package holds dimensions, each level decoding the next through requiredList().
 * Decoding is strict about keys and types but keeps addresses and dates as the text they came in.
 * They are parsed only when an accessor asks, so a malformed one gives an empty result there
 * instead of failing the record. Hashing runs over the same JSON, so toJson() also decides what
 * counts towards a record's hash.
 */
#include "sharing/SharedPodcast.h"

#include <nlohmann/json.hpp>

#include "support/JsonFields.h"

namespace velmarin {
namespace {

using namespace jsonfields;

// Absent and unparsable text both come back as none; a caller that must tell them apart has to
// look at the text field.
std::optional<Url> parsedAddress(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return Url::parse(*text);
}

std::optional<TimePoint> parsedDate(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return parseIsoDate(*text);
}

// Record needs a static fromJson that throws on bad input. One bad element fails the whole list,
// so callers never get a shortened one.
template <class Record>
std::vector<Record> requiredList(const nlohmann::json& object, std::string_view key) {
    const auto& value = required(object, key);
    if (!value.is_array()) throw RecordDecodingError(std::string(key), "expected a list");
    std::vector<Record> records;
    records.reserve(value.size());
    for (const auto& element : value) records.push_back(Record::fromJson(element));
    return records;
}

template <class Record>
nlohmann::json listJson(const std::vector<Record>& records) {
    // Starting from array() makes an empty list come out as [] and not null, which requiredList()
    // would turn down.
    auto list = nlohmann::json::array();
    for (const auto& record : records) list.push_back(record.toJson());
    return list;
}

void putOptional(nlohmann::json& object, const char* key, const std::optional<std::string>& value) {
    // No key at all is written for an unset value, and optionalString() reads that back as unset.
    if (value) object[key] = *value;
}

// Equal records give equal JSON, so its text is a sound hash key.
template <class Record>
std::size_t hashOfJson(const Record& record) noexcept {
    // Both toJson() and dump() can throw, the latter on invalid UTF-8, and an exception leaving a
    // noexcept function would end the program. The fallback 0 is still a valid hash; it only makes
    // collisions likelier.
    try {
        return std::hash<std::string>{}(record.toJson().dump());
    } catch (...) {
        return 0;
    }
}

}  // namespace

nlohmann::json SharedDimension::toJson() const { return {{"key", key}, {"label", label}, {"kind", kind}}; }

SharedDimension SharedDimension::fromJson(const nlohmann::json& object) {
    requireObject(object, "dimension");
    // Braced initialisers run left to right, so with several keys missing the error is about the
    // first of them. `kind` may be any text.
    return {requiredString(object, "key"), requiredString(object, "label"), requiredString(object, "kind")};
}

// The text itself is required, but whether it is an address shows only here.
std::optional<Url> SharedPackage::downloadURL() const { return Url::parse(download); }
std::optional<TimePoint> SharedPackage::exported() const { return parsedDate(exportedAt); }
std::optional<TimePoint> SharedPackage::approved() const { return parsedDate(approvedAt); }

nlohmann::json SharedPackage::toJson() const {
    nlohmann::json object = {
        {"id", id},
        {"submitter", submitter},
        {"version", version},
        {"episodes", episodes},
        {"transcripts", transcripts},
        {"analyses", analyses},
        {"diarizations", diarizations},
        {"speakers", speakers},
        {"dimensions", listJson(dimensions)},
        {"provider", provider},
        {"model", model},
        {"prompt", prompt},
        {"fingerprint", fingerprint},
        {"size", size},
        {"sha256", sha256},
        {"downloads", downloads},
        {"appVersion", appVersion},
        {"download", download},
    };
    // Written as received, without a detour through TimePoint, so even a date that exported()
    // can't read survives a round trip unchanged.
    putOptional(object, "exportedAt", exportedAt);
    putOptional(object, "approvedAt", approvedAt);
    return object;
}

SharedPackage SharedPackage::fromJson(const nlohmann::json& object) {
    // The two dates are the only optional keys. Any other one missing or mistyped throws, and the
    // half-filled local record is discarded with it.
    requireObject(object, "package");
    SharedPackage package;
    package.id = requiredInteger(object, "id");
    package.submitter = requiredString(object, "submitter");
    package.version = requiredInteger(object, "version");
    package.episodes = requiredInteger(object, "episodes");
    package.transcripts = requiredInteger(object, "transcripts");
    package.analyses = requiredInteger(object, "analyses");
    package.diarizations = requiredInteger(object, "diarizations");
    package.speakers = requiredInteger(object, "speakers");
    package.dimensions = requiredList<SharedDimension>(object, "dimensions");
    package.provider = requiredString(object, "provider");
    package.model = requiredString(object, "model");
    package.prompt = requiredString(object, "prompt");
    package.fingerprint = requiredString(object, "fingerprint");
    package.size = requiredInteger(object, "size");
    package.sha256 = requiredString(object, "sha256");
    package.downloads = requiredInteger(object, "downloads");
    package.appVersion = requiredString(object, "appVersion");
    package.exportedAt = optionalString(object, "exportedAt");
    package.approvedAt = optionalString(object, "approvedAt");
    package.download = requiredString(object, "download");
    return package;
}

std::optional<SharedPackage> SharedPodcast::package() const {
    // The front of the list as it was received: nothing here sorts packages or compares their
    // versions, so the order of the JSON decides.
    if (packages.empty()) return std::nullopt;
    return packages.front();
}

std::optional<Url> SharedPodcast::feed() const { return parsedAddress(feedURL); }
std::optional<Url> SharedPodcast::artworkURL() const { return parsedAddress(artwork); }
std::optional<Url> SharedPodcast::pageURL() const { return parsedAddress(page); }

nlohmann::json SharedPodcast::toJson() const {
    nlohmann::json object = {
        {"slug", slug},       {"title", title},         {"author", author},
        {"summary", summary}, {"isPrivate", isPrivate}, {"packages", listJson(packages)},
    };
    putOptional(object, "homepage", homepage);
    putOptional(object, "feedURL", feedURL);
    putOptional(object, "artwork", artwork);
    putOptional(object, "page", page);
    return object;
}

SharedPodcast SharedPodcast::fromJson(const nlohmann::json& object) {
    requireObject(object, "podcast");
    SharedPodcast podcast;
    podcast.slug = requiredString(object, "slug");
    podcast.title = requiredString(object, "title");
    podcast.author = requiredString(object, "author");
    podcast.summary = requiredString(object, "summary");
    podcast.homepage = optionalString(object, "homepage");
    podcast.feedURL = optionalString(object, "feedURL");
    podcast.isPrivate = requiredBool(object, "isPrivate");
    podcast.artwork = optionalString(object, "artwork");
    podcast.page = optionalString(object, "page");
    // Strictness carries upwards: if one of three packages lacks "sha256", the whole podcast fails
    // to decode, not just that package.
    podcast.packages = requiredList<SharedPackage>(object, "packages");
    return podcast;
}

}  // namespace velmarin

// hashOfJson sits in the unnamed namespace within velmarin, so the qualified name reaches it from
// this source file only. That is why these operators are defined here and not inline in a header.
std::size_t std::hash<velmarin::SharedDimension>::operator()(const velmarin::SharedDimension& d) const noexcept {
    return velmarin::hashOfJson(d);
}
// Each call serialises the whole record with its dimensions, so the cost grows with its content.
std::size_t std::hash<velmarin::SharedPackage>::operator()(const velmarin::SharedPackage& p) const noexcept {
    return velmarin::hashOfJson(p);
}
// The packages are part of the text, so a changed download count in one of them changes the
// podcast's hash too. Don't edit a podcast while it serves as a key in a hashed container.
std::size_t std::hash<velmarin::SharedPodcast>::operator()(const velmarin::SharedPodcast& p) const noexcept {
    return velmarin::hashOfJson(p);
}
