#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmarin {

// What a bounded reader makes of the bytes of a request head received so far.
struct RequestHeadScan {
    enum class Outcome { incomplete, complete, refused };
    Outcome outcome = Outcome::incomplete;
    int status = 0;          // refused: the answer's status
    std::size_t length = 0;  // complete: bytes of the head, its blank line included
    // complete: the head to hand on; an "Authorization" value with whitespace
    // after it is left out, since the library would trim it and the token is
    // compared with nothing trimmed.
    std::string head;
};

struct RequestHeadLimits {
    std::size_t requestLine = 8192;  // bytes, line end included
    std::size_t head = 16384;        // bytes, request line and every header
};

// Checks a head against the limits before more of it is read: 414 for a
// request line over its limit, 431 for a head over its limit, 400 for a head
// that is not strictly CRLF-delimited text or has malformed header lines,
// a malformed length or more than one length header, 411 for a body without a length (chunked), 501 for an unknown
// method, 505 for a version other than HTTP/1.0 or 1.1. Pure; any thread.
RequestHeadScan scanRequestHead(std::string_view received, const RequestHeadLimits& limits = {});

}  // namespace velmarin
