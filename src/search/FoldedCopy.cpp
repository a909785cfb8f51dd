#include "search/FoldedCopy.h"

#include <cstdint>
#include <cstring>

#include "platform/win32.h"
#include "search/VectorSearch.h"

#if defined(TRAWLET_AVX2)
#include <immintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trawlet::search {

namespace {

// Each way has two loops. asciiRun folds and copies from the start up to the first byte of
// 0x80 or above (it may write a few bytes past it, which the caller writes again) and
// returns that byte's index, or size. runEnd, given such a byte at `at`, returns where the
// stretch to fold in full ends: the start of the first window of ASCII after it (so the
// byte there is ASCII), or size. A window is the way's width: a stretch of text with a
// character beyond ASCII every few bytes stays one stretch rather than many short ones.
using AsciiRun = std::size_t (*)(char* to, const char* from, std::size_t size);
using RunEnd = std::size_t (*)(const char* from, std::size_t at, std::size_t size);

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = kOnes * 0x80;

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Adds 0x20 to every byte 'A'..'Z' of eight ASCII bytes; no addition carries into the next.
std::uint64_t lowerAsciiWord(std::uint64_t w) {
    const std::uint64_t aboveZ = w + kOnes * (0x7F - 'Z');
    const std::uint64_t atLeastA = w + kOnes * (0x80 - 'A');
    return w | ((atLeastA & ~aboveZ & kHighBits) >> 2);
}

std::uint64_t load64(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

std::size_t plainAsciiRun(char* to, const char* from, std::size_t size) {
    std::size_t i = 0;
    for (; size - i >= 8; i += 8) {
        const std::uint64_t w = load64(from + i);
        if (w & kHighBits) break;
        const std::uint64_t lower = lowerAsciiWord(w);
        std::memcpy(to + i, &lower, 8);
    }
    for (; i < size && static_cast<unsigned char>(from[i]) < 0x80; ++i) to[i] = lowerAscii(from[i]);
    return i;
}

std::size_t plainRunEnd(const char* from, std::size_t at, std::size_t size) {
    std::size_t i = at + 1;
    while (size - i >= 8) {
        const std::uint64_t high = load64(from + i) & kHighBits;
        if (!high) return i;
        i += (63 - __builtin_clzll(high)) / 8 + 1;  // past the word's last one
    }
    return size;
}

#if defined(__SSE2__)

__m128i lowerAscii16(__m128i x) {
    // Bytes of 0x80 and above are negative as signed bytes, so never between 'A' and 'Z'.
    const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8('A' - 1)),
                                        _mm_cmpgt_epi8(_mm_set1_epi8('Z' + 1), x));
    return _mm_add_epi8(x, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
}

std::size_t sseAsciiRun(char* to, const char* from, std::size_t size) {
    std::size_t i = 0;
    for (; size - i >= 16; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), lowerAscii16(x));
        if (const int high = _mm_movemask_epi8(x)) return i + __builtin_ctz(high);
    }
    return i + plainAsciiRun(to + i, from + i, size - i);
}

std::size_t sseRunEnd(const char* from, std::size_t at, std::size_t size) {
    std::size_t i = at + 1;
    while (size - i >= 16) {
        const int high =
            _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
        if (!high) return i;
        i += 32 - __builtin_clz(static_cast<unsigned>(high));  // past the window's last one
    }
    return size;
}

#endif

#if defined(TRAWLET_AVX2)

__attribute__((target("avx2"))) std::size_t avx2AsciiRun(char* to, const char* from,
                                                         std::size_t size) {
    const __m256i belowA = _mm256_set1_epi8('A' - 1);
    const __m256i aboveZ = _mm256_set1_epi8('Z' + 1);
    const __m256i caseBit = _mm256_set1_epi8(0x20);
    std::size_t i = 0;
    for (; size - i >= 32; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
        const __m256i upper =
            _mm256_and_si256(_mm256_cmpgt_epi8(x, belowA), _mm256_cmpgt_epi8(aboveZ, x));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i),
                            _mm256_add_epi8(x, _mm256_and_si256(upper, caseBit)));
        if (const auto high = static_cast<unsigned>(_mm256_movemask_epi8(x)))
            return i + __builtin_ctz(high);
    }
    return i + plainAsciiRun(to + i, from + i, size - i);
}

__attribute__((target("avx2"))) std::size_t avx2RunEnd(const char* from, std::size_t at,
                                                       std::size_t size) {
    std::size_t i = at + 1;
    while (size - i >= 32) {
        const auto high = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i))));
        if (!high) return i;
        i += 32 - __builtin_clz(high);  // past the window's last one
    }
    return size;
}

#endif

#if defined(TRAWLET_AVX2)
bool processorHasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
#endif

void foldedCopyWith(AsciiRun asciiRun, RunEnd runEnd, char* to, const char* from,
                    std::size_t size) {
    std::size_t i = 0;
    while (i < size) {
        i += asciiRun(to + i, from + i, size - i);
        if (i == size) break;
        // The byte before i is ASCII (or i is the start), and so is the one at the end: a
        // stretch between them folds as it does within the whole range.
        const std::size_t end = runEnd(from, i, size);
        std::memcpy(to + i, from + i, end - i);
        platform::CharLowerBuffA(to + i, static_cast<DWORD>(end - i));
        i = end;
    }
}

}  // namespace

bool foldLoopsAvailable(FoldLoops loops) {
    switch (loops) {
    case FoldLoops::Words: return true;
    case FoldLoops::Sse2:
#if defined(__SSE2__)
        return true;
#else
        return false;
#endif
    case FoldLoops::Avx2:
#if defined(TRAWLET_AVX2)
        return processorHasAvx2();
#else
        return false;
#endif
    }
    return false;
}

void foldedCopy(FoldLoops loops, char* to, const char* from, std::size_t size) {
    switch (loops) {
#if defined(TRAWLET_AVX2)
    case FoldLoops::Avx2: return foldedCopyWith(avx2AsciiRun, avx2RunEnd, to, from, size);
#endif
#if defined(__SSE2__)
    case FoldLoops::Sse2: return foldedCopyWith(sseAsciiRun, sseRunEnd, to, from, size);
#endif
    default: return foldedCopyWith(plainAsciiRun, plainRunEnd, to, from, size);
    }
}

void foldedCopy(char* to, const char* from, std::size_t size) {
    // The widest loops there are, unless the vector loops are turned off.
    FoldLoops loops = vectorSearch() ? FoldLoops::Avx2 : FoldLoops::Sse2;
    if (!foldLoopsAvailable(loops)) loops = FoldLoops::Words;
    foldedCopy(loops, to, from, size);
}

}  // namespace trawlet::search
