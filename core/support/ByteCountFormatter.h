#pragma once

#include <cstdint>
#include <string>

namespace velmarin {

// A byte count as people read file sizes, in decimal units (1 KB = 1,000 bytes):
// "Zero KB", "1 byte", "532 bytes", "12 KB", "12.3 MB", "1.25 GB", "3.5 TB".
// Kilobytes show no decimals, megabytes one, larger units two; trailing zeros
// are dropped. Negative counts keep their sign.
std::string formatByteCount(std::int64_t bytes);

// The same for amounts of memory, in multiples of 1,024 ("16 GB" for 16 GiB).
std::string formatMemoryByteCount(std::int64_t bytes);

}  // namespace velmarin
