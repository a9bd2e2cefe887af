#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "sharing/PublishFingerprints.h"
#include "sharing/SubmissionStanding.h"
#include "store/PodcastFolder.h"
#include "support/IsoDate.h"
#include "support/Url.h"
#include "support/Uuid.h"

namespace velmarin {

struct PublishTarget;

// What one publish site has taken of one podcast and which sent package still
// waits for its decision; "publish/<target id>.json" in the podcast folder. A
// plain value: the caller reads and writes the file.
struct PublishLedger {
    static constexpr std::int64_t currentVersion = 1;

    // One package sent to the site.
    struct Sent {
        std::string submission;                       // the site's submission id
        TimePoint at{};                               // when it was sent
        std::string podcast;                          // podcast fingerprint at sending time
        std::map<std::string, std::string> episodes;  // the episodes whose files it carried
        bool whole = false;                           // it carried every episode's files

        bool operator==(const Sent&) const = default;
        nlohmann::json toJson() const;
        // Every key required; throws RecordDecodingError.
        static Sent fromJson(const nlohmann::json& object);
    };

    std::int64_t version = currentVersion;
    Url site;                                     // the target's address when the ledger was made
    std::optional<std::string> podcast;           // podcast fingerprint the site last took
    std::map<std::string, std::string> episodes;  // stem to fingerprint, of every episode the site holds
    std::optional<Sent> lastTaken;
    std::optional<Sent> pending;

    // A fresh ledger: nothing taken, nothing pending.
    explicit PublishLedger(Url site) : site(std::move(site)) {}

    bool operator==(const PublishLedger&) const = default;

    // Episodes whose fingerprint the site lacks or holds with another value
    // (stems it holds that are gone now are not changes), and whether the
    // podcast part differs or was never taken.
    PublishChanges changes(const PublishFingerprints& fingerprints) const;

    // A package sent, by the status the upload ended in: uploading or pending
    // waits, approved is taken at once, rejected or failed clears `pending`.
    void record(const Sent& sent, SubmissionStanding::Status status);
    // A later status of the pending package's submission.
    void settle(SubmissionStanding::Status status);

    static std::filesystem::path url(const Uuid& target, const PodcastFolder& folder);
    // Never fails: a missing, damaged or newer file, or one made for another
    // address, gives a fresh ledger for the target's site.
    static PublishLedger load(const PublishTarget& target, const PodcastFolder& folder);
    // Writes atomically, pretty-printed with sorted keys, creating "publish".
    // Throws the file system's or the encoder's error.
    void save(const Uuid& target, const PodcastFolder& folder) const;
    // Deletes the file; never fails.
    static void remove(const Uuid& target, const PodcastFolder& folder) noexcept;

    nlohmann::json toJson() const;
    // Throws RecordDecodingError; does not look at the version.
    static PublishLedger fromJson(const nlohmann::json& object);

private:
    void take(const Sent& sent);
};

}  // namespace velmarin
