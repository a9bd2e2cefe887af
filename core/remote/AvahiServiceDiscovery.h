#pragma once

#include <string>

#include "remote/DnsServiceDiscovery.h"

namespace velmarin {

// Service discovery through avahi-daemon over the system D-Bus. Each operation
// keeps its own connection and event thread, so ending one never waits on
// another. Error codes are Avahi's (negative; AVAHI_ERR_NO_DAEMON is -26).
class AvahiServiceDiscovery final : public DnsServiceDiscovery {
public:
    Started<DnsServiceRegistration> registerService(const std::string& name, const std::string& type,
                                                    std::uint16_t port, const std::vector<std::uint8_t>& txt,
                                                    std::function<void(const DnsRegistrationReply&)> onReply) override;
    Started<DnsServiceOperation> browse(const std::string& type,
                                        std::function<void(const std::vector<DnsBrowseResult>&)> onResults,
                                        std::function<void(DnsBrowseState, int error)> onState) override;
    Started<DnsServiceOperation> resolve(const DnsServiceName& service,
                                         std::function<void(const DnsResolveReply&)> onReply) override;
};

// The daemon's words for one of its error codes, with the code.
std::string avahiErrorText(int code);

}  // namespace velmarin
