/*
 * Finds the first occurrence of a needle in a text at or after a given position. Both find()
 * overloads go through run(), which settles empty and too-short input and hands a scan an
 * inclusive range of start positions. The vector scans mark the starts where the needle's first
 * and last bytes both fit, and firstMatch() confirms them. Each vector scan passes its remainder
 * to a narrower one, down to the byte-by-byte loop.
 */
#include "transcription/ByteSearch.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace velmarin::ByteSearch {
namespace {

constexpr std::size_t none = std::string_view::npos;

// Checks the candidate starts of one block (bit n: position at + n), lowest first.
template <typename Bits>
std::size_t firstMatch(const char* data, std::size_t at, Bits candidates, std::string_view needle) {
    while (candidates != 0) {
        // The lowest bit is taken first, so the earliest match wins: 0b10100 tests offset 2,
        // clears that bit, then tests offset 4.
        const auto offset = static_cast<std::size_t>(__builtin_ctzll(candidates));
        // Equal end bytes are not enough: for the needle "abca", the text "axxa" is a candidate
        // too.
        if (std::memcmp(data + at + offset, needle.data(), needle.size()) == 0) return at + offset;
        candidates &= candidates - 1;
    }
    return none;
}

#if defined(__x86_64__)
// The candidate starts of the 64 positions from `start`.
__attribute__((target("avx512f,avx512bw"))) inline std::uint64_t candidates64(const char* data, std::size_t start,
                                                                              std::size_t tail, __m512i first,
                                                                              __m512i last) {
    const __m512i heads = _mm512_loadu_si512(data + start);
    // The last byte loaded is at start + tail + 63, so the caller must make sure that start + 63
    // <= lastStart.
    const __m512i tails = _mm512_loadu_si512(data + start + tail);
    return _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(heads, first), tails, last);
}
#endif

}  // namespace

namespace scans {

// The start positions at, at + 1, ... up to lastStart, one by one.
std::size_t portable(const char* data, std::size_t at, std::size_t lastStart, std::string_view needle) {
    for (; at <= lastStart; ++at) {
        if (data[at] == needle.front() && std::memcmp(data + at, needle.data(), needle.size()) == 0) return at;
    }
    return none;
}

#if defined(__x86_64__)
// Each block compares the needle's first byte at every start and its last
// byte where each start would end; a block's loads end within the text while
// at + (block - 1) <= lastStart. What is left goes to the next narrower kind.

std::size_t sse2(const char* data, std::size_t at, std::size_t lastStart, std::string_view needle) {
    const std::size_t tail = needle.size() - 1;
    const __m128i first = _mm_set1_epi8(needle.front());
    const __m128i last = _mm_set1_epi8(needle.back());
    // With 100 bytes of text and a 5-byte needle, lastStart is 95 and tail is 4. The block at 80
    // still fits (80 + 15 = 95), and its tail load covers bytes 84 to 99, the final one.
    for (; at + 15 <= lastStart; at += 16) {
        const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + tail));
        const auto candidates = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(heads, first), _mm_cmpeq_epi8(tails, last))));
        if (candidates == 0) continue;
        if (const std::size_t found = firstMatch(data, at, candidates, needle); found != none) return found;
    }
    return portable(data, at, lastStart, needle);
}

__attribute__((target("avx2"))) std::size_t avx2(const char* data, std::size_t at, std::size_t lastStart,
                                                 std::string_view needle) {
    const std::size_t tail = needle.size() - 1;
    const __m256i first = _mm256_set1_epi8(needle.front());
    const __m256i last = _mm256_set1_epi8(needle.back());
    for (; at + 31 <= lastStart; at += 32) {
        const __m256i heads = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
        const __m256i tails = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + tail));
        // Unsigned because a match at offset 31 sets the sign bit of the int that movemask
        // returns, and firstMatch() subtracts 1 from the mask.
        const auto candidates = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(heads, first), _mm256_cmpeq_epi8(tails, last))));
        if (candidates == 0) continue;
        if (const std::size_t found = firstMatch(data, at, candidates, needle); found != none) return found;
    }
    return sse2(data, at, lastStart, needle);
}

// Two blocks a step: a long miss then costs one test per 128 bytes.
__attribute__((target("avx512f,avx512bw,avx2"))) std::size_t avx512(const char* data, std::size_t at,
                                                                    std::size_t lastStart, std::string_view needle) {
    const std::size_t tail = needle.size() - 1;
    const __m512i first = _mm512_set1_epi8(needle.front());
    const __m512i last = _mm512_set1_epi8(needle.back());
    for (; at + 127 <= lastStart; at += 128) {
        const std::uint64_t low = candidates64(data, at, tail, first, last);
        const std::uint64_t high = candidates64(data, at + 64, tail, first, last);
        if ((low | high) == 0) continue;
        // The low block goes first because it holds the earlier starts.
        if (const std::size_t found = firstMatch(data, at, low, needle); found != none) return found;
        if (const std::size_t found = firstMatch(data, at + 64, high, needle); found != none) return found;
    }
    // Fewer than 128 starts remain, so this runs at most once. Of 250 starts without a match, the
    // loop above takes 128 and this one 64; of the 58 left, avx2 takes 32, sse2 16 and portable
    // 10.
    for (; at + 63 <= lastStart; at += 64) {
        const std::uint64_t candidates = candidates64(data, at, tail, first, last);
        if (candidates == 0) continue;
        if (const std::size_t found = firstMatch(data, at, candidates, needle); found != none) return found;
    }
    return avx2(data, at, lastStart, needle);
}
#endif

}  // namespace scans

// Checks only that the build contains the scan, not that the processor can run it; the callers
// here pass widths found in supported().
Scan scanFor(Width width) {
    switch (width) {
    case Width::portable: return scans::portable;
#if defined(__x86_64__)
    case Width::sse2: return scans::sse2;
    case Width::avx2: return scans::avx2;
    case Width::avx512: return scans::avx512;
#else
    default: break;
#endif
    }
    throw std::invalid_argument("this build has no such scan");
}

namespace {

std::vector<Width> detect() {
    // Ordered from narrowest to widest, because widest() takes the last entry. Portable is added
    // unconditionally, so the list is never empty.
    std::vector<Width> widths{Width::portable};
#if defined(__x86_64__)
    __builtin_cpu_init();
    widths.push_back(Width::sse2);  // part of every x86-64 processor
    if (__builtin_cpu_supports("avx2")) widths.push_back(Width::avx2);
    // AVX2 is required as well because the avx512 scan hands its remainder to the avx2 one.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
        widths.push_back(Width::avx512);
#endif
    return widths;
}

std::size_t run(Scan scan, std::string_view text, std::size_t from, std::string_view needle) {
    // An empty needle matches at from, even at the very end of the text. It must not reach the
    // scans, which read its first byte.
    if (needle.empty()) return from <= text.size() ? from : none;
    // The first test keeps the subtraction from wrapping. With 10 bytes and from 7, a 4-byte
    // needle gives none, while a 3-byte one leaves a single start, 7.
    if (from > text.size() || text.size() - from < needle.size()) return none;
    return scan(text.data(), from, text.size() - needle.size(), needle);
}

}  // namespace

const std::vector<Width>& supported() {
    static const std::vector<Width> widths = detect();
    return widths;
}

Width widest() { return supported().back(); }

const char* name(Width width) {
    switch (width) {
    case Width::portable: return "portable";
    case Width::sse2: return "SSE2";
    case Width::avx2: return "AVX2";
    case Width::avx512: return "AVX-512";
    }
    return "unknown";
}

std::size_t find(std::string_view text, std::size_t from, std::string_view needle) {
    static const Scan chosen = scanFor(widest());
    return run(chosen, text, from, needle);
}

std::size_t find(std::string_view text, std::size_t from, std::string_view needle, Width width) {
    // The width is checked before its scan runs, since executing an instruction the processor
    // lacks would normally kill the process.
    for (Width each : supported())
        if (each == width) return run(scanFor(width), text, from, needle);
    throw std::invalid_argument(std::string("this processor cannot run the ") + name(width) + " scan");
}

}  // namespace velmarin::ByteSearch
