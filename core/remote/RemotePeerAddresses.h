#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace velmarin {

// Which network peer each bridged loopback connection carries, by the
// bridge's local port: the HTTP server sees every bridged request come from
// 127.0.0.1 and looks the real address up here. Any thread.
class RemotePeerAddresses {
public:
    void add(std::uint16_t loopbackPort, std::string address) {
        std::scoped_lock lock(mutex_);
        byPort_[loopbackPort] = std::move(address);
    }
    void remove(std::uint16_t loopbackPort) {
        std::scoped_lock lock(mutex_);
        byPort_.erase(loopbackPort);
    }
    std::optional<std::string> find(std::uint16_t loopbackPort) const {
        std::scoped_lock lock(mutex_);
        const auto found = byPort_.find(loopbackPort);
        if (found == byPort_.end()) return std::nullopt;
        return found->second;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::uint16_t, std::string> byPort_;
};

}  // namespace velmarin
