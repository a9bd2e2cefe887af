#include "FuzzInput.h"

#include <vector>

#include "remote/DiscoveredService.h"
#include "remote/ServiceAdvertiser.h"

// A TXT record as another computer's announcement delivers it: read, looked
// at the way the pool looks at it, written back and read again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> record(data, data + size);
    velmarin::DiscoveredService service;
    service.name = "Fuzz";
    service.txt = velmarin::ServiceAdvertiser::parseTXT(record);
    (void)service.instanceID();
    (void)service.appVersion();
    (void)service.protocolVersion();
    (void)velmarin::ServiceAdvertiser::parseTXT(velmarin::ServiceAdvertiser::txtRecord(service.txt));
    return 0;
}
