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

}  // namespace velmarin::ByteSearch
