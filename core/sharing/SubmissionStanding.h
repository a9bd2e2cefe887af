#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/Url.h"

namespace velmarin {

// A site's answer about one submission: where it stands and which of its parts
// the site holds. Read from the site's JSON; no field has a default.
struct SubmissionStanding {
    enum class Status { uploading, pending, approved, rejected, failed };

    // Most parts a submission may have; a larger count is an unreadable answer.
    static constexpr std::int64_t maximumParts = 1'000'000;

    std::string id;  // the site's identifier; part of the submission's paths
    Status status = Status::uploading;
    std::optional<std::string> podcast;
    std::int64_t size = 0;      // bytes of the archive, as the site records it
    std::int64_t partSize = 0;  // bytes in each part but the last
    std::int64_t parts = 0;
    std::optional<std::vector<std::int64_t>> received;  // part numbers from 1
    std::optional<std::vector<std::int64_t>> missing;
    std::optional<std::string> reason;
    std::int64_t warnings = 0;
    std::optional<Url> page;

    bool operator==(const SubmissionStanding&) const = default;

    // The parts still to send: `missing` exactly as sent when present; else
    // 1 ... max(parts, 1) without those in `received`, ascending.
    std::vector<std::int64_t> toSend() const;

    // Absent optionals are left out.
    nlohmann::json toJson() const;
    // Throws RecordDecodingError for a missing, null or mistyped required key
    // or an unknown status (letter case counts), and InvalidNumericValue for
    // negative sizes or more than `maximumParts` parts.
    static SubmissionStanding fromJson(const nlohmann::json& object);
};

std::string_view rawValue(SubmissionStanding::Status status) noexcept;
// The status with exactly this raw string, or none.
std::optional<SubmissionStanding::Status> submissionStatusFromRaw(std::string_view raw) noexcept;

}  // namespace velmarin
