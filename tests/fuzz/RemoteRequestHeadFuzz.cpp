#include "FuzzInput.h"

#include <string>

#include "remote/RemoteRequestHead.h"

// The bounded reading of a request head sent to the worker, fed the bytes
// received so far.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view received = velmarin::fuzz::text(data, size);
    const velmarin::RequestHeadLimits limits{256, 1024};
    const auto scan = velmarin::scanRequestHead(received, limits);
    using Outcome = velmarin::RequestHeadScan::Outcome;
    switch (scan.outcome) {
    case Outcome::incomplete:
        // Reading goes on only below the limit.
        if (received.size() >= limits.head) __builtin_trap();
        break;
    case Outcome::complete:
        // A head within its limit, ending in its blank line; what is handed on
        // is no longer than what came.
        if (scan.length > limits.head || scan.length > received.size()) __builtin_trap();
        if (received.substr(scan.length - 4, 4) != "\r\n\r\n") __builtin_trap();
        if (scan.head.size() > scan.length || !scan.head.ends_with("\r\n\r\n")) __builtin_trap();
        if (scan.head.find('\0') != std::string::npos) __builtin_trap();
        break;
    case Outcome::refused:
        if (scan.status < 400 || scan.status > 505) __builtin_trap();
        break;
    }
    return 0;
}
