#include "search/Utf8Check.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trawlet::search {

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

const char* scalarFirstNonAscii(const char* p, const char* end) {
    for (; end - p >= 8; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if (word & kHighBits) break;
    }
    for (; p < end; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80) return p;
    return end;
}

}  // namespace

const char* firstNonAscii(const char* p, std::size_t size) {
    const char* const end = p + size;
#if defined(__SSE2__)
    for (; end - p >= 64; p += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)))) break;
    }
    for (; end - p >= 16; p += 16) {
        const int mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        if (mask) return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    return scalarFirstNonAscii(p, end);
}

Utf8Prefix utf8Prefix(const char* p, std::size_t size) {
    const auto* const s = reinterpret_cast<const unsigned char*>(p);
    std::size_t i = 0;
    while (i < size) {
        if (s[i] < 0x80) {
            // Runs of ASCII between the letters of Czech text are a word or two: one look at
            // 16 bytes finds the next letter beyond ASCII without a call.
#if defined(__SSE2__)
            if (size - i >= 16) {
                const int mask =
                    _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
                i += mask ? static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)))
                          : 16;
                continue;
            }
#endif
            ++i;
            continue;
        }
        // The two-byte letters of Czech text first, without the general checks.
        if (s[i] >= 0xC2 && s[i] <= 0xDF && i + 1 < size && (s[i + 1] & 0xC0) == 0x80) {
            i += 2;
            continue;
        }
        const unsigned char lead = s[i];
        std::size_t length;
        unsigned char low = 0x80, high = 0xBF;  // the second byte's range
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;   // no overlong form
            if (lead == 0xED) high = 0x9F;  // no surrogate
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
        } else {
            return {i, false};
        }
        for (std::size_t k = 1; k < length; ++k) {
            if (i + k >= size) return {i, true};
            const unsigned char next = s[i + k];
            const bool fits = k == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
            if (!fits) return {i, false};
        }
        i += length;
    }
    return {size, false};
}

}  // namespace trawlet::search
