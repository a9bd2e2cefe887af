#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmarin {

// Decides whether another computer's TLS certificate is trusted. With a pinned
// fingerprint only that very certificate is, within its validity; without
// one, any certificate within its validity is (it is its own anchor), which is
// why an unpaired client may only greet. Thread-safe.
class RemoteTrustDelegate {
public:
    // Set when a presented certificate did not match the pinned fingerprint;
    // never cleared. Shared by a session and the transfers made on it.
    class Rejection {
    public:
        void set() noexcept { set_.store(true); }
        bool isSet() const noexcept { return set_.load(); }

    private:
        std::atomic<bool> set_{false};
    };

    RemoteTrustDelegate(std::optional<std::string> fingerprint, std::shared_ptr<Rejection> rejection);

    // Answers a server's certificates (DER, leaf first): true when the
    // connection may go on. A leaf whose fingerprint differs from the pinned
    // one sets the rejection flag; other refusals leave it alone.
    bool trusts(const std::vector<std::string>& chain) const noexcept;

    const std::optional<std::string>& fingerprint() const noexcept { return fingerprint_; }
    const std::shared_ptr<Rejection>& rejection() const noexcept { return rejection_; }

private:
    std::optional<std::string> fingerprint_;
    std::shared_ptr<Rejection> rejection_;
};

}  // namespace velmarin
