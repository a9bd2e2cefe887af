#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace velmarin::ByteSearch {

// The instructions a scan may use, narrowest first. The widest the processor
// has is chosen once, when the program first searches; a build for other
// computers runs everywhere, as each wider kind is used only where present.
enum class Width { portable, sse2, avx2, avx512 };

// The kinds this processor runs, narrowest first; portable always.
const std::vector<Width>& supported();
Width widest();
const char* name(Width width);

// Where a non-empty needle first occurs in text at or after from, or npos;
// byte for byte, as std::string_view::find. Compares the needle's first and
// last bytes a vector of positions at a time and checks only the candidates:
// no set-up per call, so the many short searches of a common word cost little,
// and long misses run at memory speed. Any thread.
std::size_t find(std::string_view text, std::size_t from, std::string_view needle);

// find() with the given kind, which must be supported; for tests and benchmarks.
std::size_t find(std::string_view text, std::size_t from, std::string_view needle, Width width);

// A scan of the start positions at … lastStart of data (needle not empty,
// lastStart + needle.size() within data); npos when none matches.
using Scan = std::size_t (*)(const char* data, std::size_t at, std::size_t lastStart, std::string_view needle);

// The scan find() uses for a kind, whether or not this processor has it;
// throws std::invalid_argument for a kind this build has no scan of. A wrong
// entry would give the same answers, only slower: the test holds each entry
// against the scan of its own name.
Scan scanFor(Width width);

// Each kind's scan, to be run only where supported() has its kind: each steps
// by its own vector width and hands the remainder to the next narrower one.
namespace scans {
std::size_t portable(const char* data, std::size_t at, std::size_t lastStart, std::string_view needle);
#if defined(__x86_64__)
std::size_t sse2(const char* data, std::size_t at, std::size_t lastStart, std::string_view needle);
std::size_t avx2(const char* data, std::size_t at, std::size_t lastStart, std::string_view needle);
std::size_t avx512(const char* data, std::size_t at, std::size_t lastStart, std::string_view needle);
#endif
}  // namespace scans

}  // namespace velmarin::ByteSearch
