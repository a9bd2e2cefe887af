/*
 * Carries a submission's state between the site's JSON and SubmissionStanding, and works out which
 * parts are left to upload. One table pairs each status with its text and serves both directions,
 * so reading and writing can't drift apart. Reading decodes all the fields first and checks the
 * ranges of the sizes and the part count last. That final check also bounds the loop in toSend(),
 * which walks the part numbers one by one; a standing filled in by hand has not passed it.
 */
#include "sharing/SubmissionStanding.h"

#include <algorithm>
#include <array>
#include <limits>

#include <nlohmann/json.hpp>

#include "support/JsonFields.h"
#include "support/NumericValidation.h"

namespace velmarin {
namespace {

using Status = SubmissionStanding::Status;

constexpr std::array<std::pair<Status, std::string_view>, 5> statusNames{{
    {Status::uploading, "uploading"},
    {Status::pending, "pending"},
    {Status::approved, "approved"},
    {Status::rejected, "rejected"},
    {Status::failed, "failed"},
}};

// An empty array gives an empty list, not none; toSend() depends on that difference. One element
// that is not a whole number fails the whole answer.
std::optional<std::vector<std::int64_t>> optionalNumbers(const nlohmann::json& object, std::string_view key) {
    const auto* value = jsonfields::member(object, key);
    if (value == nullptr) return std::nullopt;
    if (!value->is_array()) throw RecordDecodingError(std::string(key), "expected a list of whole numbers");
    std::vector<std::int64_t> numbers;
    numbers.reserve(value->size());
    for (const auto& element : *value) numbers.push_back(jsonfields::integerValue(element, key));
    return numbers;
}

}  // namespace

std::string_view rawValue(Status status) noexcept {
    for (const auto& [candidate, name] : statusNames)
        if (candidate == status) return name;
    // Reached only by a value outside the table, so a new status needs its row there.
    return {};
}

std::optional<Status> submissionStatusFromRaw(std::string_view raw) noexcept {
    for (const auto& [status, name] : statusNames)
        if (name == raw) return status;
    return std::nullopt;
}

// With 4 parts and `received` {3, 1} this gives 2, 4; the order of `received`, duplicates in it
// and numbers past the end make no difference. A `missing` that is present but empty means nothing
// is left to send.
std::vector<std::int64_t> SubmissionStanding::toSend() const {
    if (missing) return *missing;
    std::vector<std::int64_t> result;
    // A part count of 0 still yields part 1, so without either list there is something to send.
    const std::int64_t last = std::max<std::int64_t>(parts, 1);
    for (std::int64_t part = 1; part <= last; ++part) {
        if (received && std::find(received->begin(), received->end(), part) != received->end()) continue;
        result.push_back(part);
    }
    return result;
}

nlohmann::json SubmissionStanding::toJson() const {
    nlohmann::json object = {
        {"id", id},       {"status", rawValue(status)}, {"size", size}, {"partSize", partSize},
        {"parts", parts}, {"warnings", warnings},
    };
    if (podcast) object["podcast"] = *podcast;
    if (received) object["received"] = *received;
    if (missing) object["missing"] = *missing;
    if (reason) object["reason"] = *reason;
    if (page) object["page"] = page->text();
    return object;
}

SubmissionStanding SubmissionStanding::fromJson(const nlohmann::json& object) {
    using namespace jsonfields;
    requireObject(object, "submission");
    SubmissionStanding standing;
    standing.id = requiredString(object, "id");
    const auto status = submissionStatusFromRaw(requiredString(object, "status"));
    if (!status) throw RecordDecodingError("status", "not a known status");
    standing.status = *status;
    standing.podcast = optionalString(object, "podcast");
    standing.size = requiredInteger(object, "size");
    standing.partSize = requiredInteger(object, "partSize");
    standing.parts = requiredInteger(object, "parts");
    standing.received = optionalNumbers(object, "received");
    standing.missing = optionalNumbers(object, "missing");
    standing.reason = optionalString(object, "reason");
    standing.warnings = requiredInteger(object, "warnings");
    // A page may be absent, but one that is given and doesn't parse fails the whole answer.
    if (const auto text = optionalString(object, "page")) {
        standing.page = Url::parse(*text);
        if (!standing.page) throw RecordDecodingError("page", "not an address");
    }
    // The two sizes only have to be non-negative, as their upper limit is the largest value the
    // type holds.
    constexpr auto anyBytes = std::numeric_limits<std::int64_t>::max();
    NumericValidation::count(standing.size, "submission size", anyBytes);
    NumericValidation::count(standing.partSize, "submission part size", anyBytes);
    NumericValidation::count(standing.parts, "submission part count", maximumParts);
    return standing;
}

}  // namespace velmarin
