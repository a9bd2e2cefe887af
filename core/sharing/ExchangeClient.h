#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "packages/PackageManifest.h"
#include "sharing/Exchange.h"
#include "sharing/SubmissionStanding.h"
#include "support/Clock.h"
#include "support/HttpClient.h"
#include "support/Url.h"

namespace velmarin {

// What ExchangeClient::submit reports while it works.
struct SubmissionProgress {
    enum class Kind {
        hashing,     // before the archive is measured
        announcing,  // before the site is asked about the submission
        announced,   // the submission's id is known
        sending,     // before each part
        examining,   // before the site is asked to examine what it got
    };

    Kind kind = Kind::hashing;
    std::string id;          // announced
    std::int64_t part = 0;   // sending: the part's number, from 1
    std::int64_t parts = 0;  // sending: the site's part count
    std::int64_t sent = 0;   // sending: bytes the site has confirmed
    std::int64_t total = 0;  // sending: the archive's size in bytes

    static SubmissionProgress hashing() { return of(Kind::hashing); }
    static SubmissionProgress announcing() { return of(Kind::announcing); }
    static SubmissionProgress announced(std::string id) {
        auto progress = of(Kind::announced);
        progress.id = std::move(id);
        return progress;
    }
    static SubmissionProgress sending(std::int64_t part, std::int64_t parts, std::int64_t sent, std::int64_t total) {
        auto progress = of(Kind::sending);
        progress.part = part;
        progress.parts = parts;
        progress.sent = sent;
        progress.total = total;
        return progress;
    }
    static SubmissionProgress examining() { return of(Kind::examining); }

    bool operator==(const SubmissionProgress&) const = default;

    // The case name, with its values in parentheses: "hashing",
    // "sending(part: 2, parts: 7, sent: 400, total: 900)".
    std::string text() const;

private:
    static SubmissionProgress of(Kind kind) {
        SubmissionProgress progress;
        progress.kind = kind;
        return progress;
    }
};

// Uploads a package archive to a site as a submission in hashed parts that the
// site sizes, resumes an interrupted one, and asks how a submission stands.
// Serves the sharing site and the user's publish sites alike. A value without
// state between calls; every call blocks the calling thread, may come from any
// thread, and throws ExchangeError, CancellationError when `stop` is stopped,
// and (where the archive is read) std::filesystem::filesystem_error.
// Threads: any thread.
class ExchangeClient {
public:
    // Called on the uploading thread, synchronously.
    using Progress = std::function<void(const SubmissionProgress&)>;

    ExchangeClient(Url site, ExchangeCredential credential, std::shared_ptr<const HttpClient> session);
    ExchangeClient(Url site, const std::string& token, std::shared_ptr<const HttpClient> session);

    Url site;  // every request goes below "api/v1/" under it
    ExchangeCredential credential;
    std::shared_ptr<const HttpClient> session;
    std::string siteName{Exchange::displayName};               // names the site in a refusal without a reason
    int attempts = 3;                                          // tries of one part upload or of the final request
    std::chrono::nanoseconds pause = std::chrono::seconds(2);  // before each further try
    std::shared_ptr<Sleeper> sleeper = std::make_shared<SystemSleeper>();

    SubmissionStanding standing(const std::string& id, std::stop_token stop = {}) const;
    // size in bytes, sha256 as 64 lower-case hex digits.
    SubmissionStanding announce(const PackageManifest& manifest, std::int64_t size, const std::string& sha256,
                                const std::string& submitter, const std::string& note, std::stop_token stop = {}) const;
    // Part number `part` (from 1) of submission `id`.
    SubmissionStanding send(std::int64_t part, const std::string& id, std::string_view data,
                            std::stop_token stop = {}) const;
    // Asks the site to examine the submission.
    SubmissionStanding complete(const std::string& id, std::stop_token stop = {}) const;

    // Measures the archive, announces it (or resumes the submission `resuming`
    // while the site still takes its parts and it has the same size), sends the
    // parts the site lacks and asks it to examine them. Returns the site's last
    // answer, whatever its status. Part uploads and the final request are tried
    // `attempts` times when unreachable or refused with 400, 408 or 5xx.
    SubmissionStanding submit(const std::filesystem::path& zip, const PackageManifest& manifest,
                              const std::string& submitter, const std::string& note,
                              const std::optional<std::string>& resuming, const Progress& progress,
                              std::stop_token stop = {}) const;

    // Each byte as two lower-case hex digits, in order.
    static std::string hex(std::span<const std::uint8_t> bytes);

    // The announcement body: size, sha256, submitter, note and the manifest,
    // compact with keys in that order.
    static std::string announcement(const PackageManifest& manifest, std::int64_t size, const std::string& sha256,
                                    const std::string& submitter, const std::string& note);

private:
    HttpRequest request(std::string method, std::string_view path, std::chrono::seconds idleTimeout) const;
    SubmissionStanding answer(const HttpRequest& request, std::stop_token stop) const;
    template <class Attempt>
    SubmissionStanding retrying(Attempt&& attempt, std::stop_token stop) const;
};

}  // namespace velmarin
