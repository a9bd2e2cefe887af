/*
 * Keeps a map from peer address to last proof time, guarded by one mutex, and mirrors it to a JSON
 * file when one is given. The file is read once, in the constructor; after that memory changes
 * first and saveLocked() writes the whole list. A second map remembers what the last successful
 * write held, and proved() uses it to decide whether another write is due. trusted(), proved() and
 * count() first pull times ahead of the clock back to now, so even a query can write the file.
 */
#include "remote/RemoteTrustedPeers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <algorithm>
#include <exception>

#include <nlohmann/json.hpp>

#include "remote/RemoteAddressGroup.h"
#include "support/IsoDate.h"
#include "support/JsonFile.h"

namespace velmarin {
namespace {

// An address as remoteHostAddress spells it, and nothing else.
bool isHostAddress(const std::string& text) {
    if (text.empty() || remoteHostAddress(text) != text) return false;
    in_addr four{};
    in6_addr six{};
    // inet_pton takes no zone suffix, so "fe80::1%eth0" is tested as "fe80::1"; without a '%' the
    // whole text is tested.
    return ::inet_pton(AF_INET, text.c_str(), &four) == 1 ||
           ::inet_pton(AF_INET6, text.substr(0, text.find('%')).c_str(), &six) == 1;
}

// A proof dated ahead of the clock (set back since) counts as made now.
bool withinTrust(Clock::TimePoint proved, Clock::TimePoint now) {
    // Capping at `now` makes a proof dated three hours ahead zero hours old. One exactly 24 hours
    // old still counts, one of 25 hours does not.
    return now - std::min(proved, now) <= RemoteTrustedPeers::trustFor;
}

// Replaces `path` in one step with a file only its owner can read, which
// holds nothing before its mode is set.
void writeOwnerOnly(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary file sits in the same folder because rename() replaces in one step only within
    // a file system.
    const std::filesystem::path temporary = path.parent_path() / temporaryFileName(path.filename().string());
    const auto fail = [&](const char* what) {
        // errno is read before remove(), which may change it.
        const std::error_code code(errno, std::generic_category());
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw std::filesystem::filesystem_error(what, path, code);
    };
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) fail("Couldn't create the file");
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) continue;
        // A count of zero is treated as a failure too, since retrying it could loop for ever.
        if (count <= 0) {
            ::close(fd);
            fail("Couldn't write the file");
        }
        written += static_cast<std::size_t>(count);
    }
    // The bytes must be on disk before the rename; otherwise a crash could leave the new name on
    // an incomplete file.
    if (::fsync(fd) != 0) {
        ::close(fd);
        fail("Couldn't write the file");
    }
    ::close(fd);
    if (::rename(temporary.c_str(), path.c_str()) != 0) fail("Couldn't replace the file");
    syncFolder(path.parent_path());
}

}  // namespace

RemoteTrustedPeers::RemoteTrustedPeers(std::shared_ptr<const Clock> clock)
    : clock_(std::move(clock)), logger_("remote-server") {}

RemoteTrustedPeers::RemoteTrustedPeers(std::shared_ptr<const Clock> clock, std::filesystem::path file, Logger logger)
    : clock_(std::move(clock)), file_(std::move(file)), logger_(std::move(logger)) {
    // Runs last, as it uses the clock, the path and the logger. It takes no lock because no other
    // thread can have the object yet.
    load();
}

void RemoteTrustedPeers::load() {
    std::optional<std::string> bytes;
    try {
        bytes = readRegularFile(*file_, maximumFileBytes);
        if (!bytes) throw std::runtime_error("not a regular file of at most 64 KiB");
    } catch (const std::filesystem::filesystem_error& error) {
        // A missing file is a normal first start: the list stays empty and `file_` stays set, so
        // the first proof creates it.
        if (error.code() == std::errc::no_such_file_or_directory) return;
        // Below, also when the app may not read it: set aside, so nothing is written over it.
    } catch (const std::exception&) {}
    const auto now = clock_->now();
    std::map<std::string, Clock::TimePoint> read;
    bool ahead = false;
    bool readable = bytes.has_value();
    if (readable) {
        try {
            const auto json = parseJson(*bytes);
            for (const auto& entry : json.at("peers")) {
                const std::string peer = entry.at("peer").get<std::string>();
                const auto proved = parseIsoDate(entry.at("provedAt").get<std::string>());
                // Only addresses in their one spelling: text that names no peer is no one's trust.
                if (!proved || !isHostAddress(peer)) throw std::runtime_error("entry");
                const Clock::TimePoint at(*proved);
                if (!withinTrust(at, now)) continue;
                ahead = ahead || at > now;
                // A peer listed twice keeps its later proof; operator[] starts a new peer at the
                // clock's epoch.
                read[peer] = std::max(read[peer], std::min(at, now));
            }
        } catch (const std::exception&) {
            readable = false;
        }
    }
    if (!readable) {
        try {
            const auto aside = moveAside(*file_, std::chrono::floor<std::chrono::seconds>(now));
            logger_.warning("The list of trusted computers could not be read; it was moved to " + aside.string() +
                            " and computers prove the shared secret again.");
        } catch (const std::exception& error) {
            logger_.warning("The list of trusted computers could not be read or moved aside (" +
                            std::string(error.what()) + "); trust is kept in memory only.");
            // With no path saveLocked() does nothing, so the file that could not be moved is never
            // overwritten.
            file_.reset();
        }
        return;
    }
    // A file can list more peers than the cap allows, so the oldest proofs go until 256 remain.
    while (read.size() > maximumPeers) {
        read.erase(std::min_element(read.begin(), read.end(),
                                    [](const auto& a, const auto& b) { return a.second < b.second; }));
    }
    peers_ = std::move(read);
    inFile_ = peers_;
    // Written as made now, so that a later start does not count it afresh.
    if (ahead) saveLocked();
}

// Without this, a proof dated five hours ahead would stay trusted for 29 hours: five until the
// clock reaches it, then 24 more. The caller holds the mutex; the maps are mutable so that const
// queries can settle them.
void RemoteTrustedPeers::settleLocked(Clock::TimePoint now) const {
    bool ahead = false;
    for (auto& [group, proved] : peers_) {
        if (proved <= now) continue;
        proved = now;
        ahead = true;
    }
    if (ahead) saveLocked();
}

bool RemoteTrustedPeers::trusted(const std::string& address) const {
    const std::string group = remoteHostAddress(address);
    const auto now = clock_->now();
    std::scoped_lock lock(mutex_);
    settleLocked(now);
    const auto found = peers_.find(group);
    // Expired entries may linger in the map, so being found is not enough.
    return found != peers_.end() && withinTrust(found->second, now);
}

void RemoteTrustedPeers::proved(const std::string& address) {
    const std::string group = remoteHostAddress(address);
    const auto now = clock_->now();
    std::scoped_lock lock(mutex_);
    settleLocked(now);
    const auto found = peers_.find(group);
    const auto written = inFile_.find(group);
    // A peer written at 12:00 that proves itself at 12:04 needs no write; at 12:10 it does, as the
    // ten minutes are no longer undercut. The test `now >= written` matters after the clock is set
    // back, when a negative age would otherwise pass as recent and suppress the write.
    const bool fresh = written != inFile_.end() && withinTrust(written->second, now) && now >= written->second &&
                       now - written->second < rewriteAfter;
    if (found == peers_.end()) {
        // Only a new peer can grow the map. Expired entries go first, so a peer still trusted is
        // evicted only when 256 unexpired ones remain; the loop then leaves room for one.
        std::erase_if(peers_, [&](const auto& entry) { return !withinTrust(entry.second, now); });
        while (peers_.size() >= maximumPeers) {
            peers_.erase(std::min_element(peers_.begin(), peers_.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; }));
        }
    }
    // The order of who goes first when the list is full follows every proof;
    // the file, which holds whole seconds, only a proof now and then.
    peers_[group] = now;
    if (!fresh) saveLocked();
}

void RemoteTrustedPeers::clear() {
    std::scoped_lock lock(mutex_);
    peers_.clear();
    // Saving the empty list keeps a restart from bringing the forgotten peers back.
    saveLocked();
}

std::size_t RemoteTrustedPeers::count() const {
    const auto now = clock_->now();
    std::scoped_lock lock(mutex_);
    settleLocked(now);
    // The map's size would also count expired peers that nothing has erased yet.
    return static_cast<std::size_t>(
        std::count_if(peers_.begin(), peers_.end(), [&](const auto& entry) { return withinTrust(entry.second, now); }));
}

// The caller holds the mutex, except during construction, so other calls wait while the disk is
// written.
void RemoteTrustedPeers::saveLocked() const {
    if (!file_) return;
    nlohmann::json peers = nlohmann::json::array();
    for (const auto& [group, proved] : peers_) {
        // Rounding down, never up, keeps a time just written from lying ahead of the clock when it
        // is read back.
        peers.push_back(nlohmann::json{{"peer", group},
                                       {"provedAt", formatIsoDate(std::chrono::floor<std::chrono::seconds>(proved))}});
    }
    try {
        writeOwnerOnly(*file_, prettyJson(nlohmann::json{{"peers", peers}}));
        // Updated only after the write succeeded; a failed one leaves the old times here, so a
        // later proof that finds its written time missing or too old tries again.
        inFile_ = peers_;
    } catch (const std::exception& error) {
        logger_.warning("The list of trusted computers could not be saved (" + std::string(error.what()) +
                        "); it is kept until the app quits.");
    }
}

}  // namespace velmarin
