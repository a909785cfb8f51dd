#include "search/LegacyLines.h"

#include <cstdint>
#include <cstring>

#include "platform/Utf8.h"
#include "search/CodePages.h"
#include "search/VectorSearch.h"

#if defined(TRAWLET_AVX2)
#include <immintrin.h>
#endif

namespace trawlet::search {

namespace {

// A legacy page's bytes as UTF-8. Czech text has a letter beyond ASCII every few bytes, so
// a byte costs one look-up and one store: its UTF-8 with their count in the fourth byte, one
// 4-byte copy whose last byte the next character overwrites (no character of either page
// takes more than three). For the vector loop, the first and second bytes of the upper half
// again, as sixteen-entry tables by the byte's high half (8 to F), twice over for the two
// lanes of a 32-byte register.
struct PageTables {
    explicit PageTables(const char16_t* upper) {
        for (unsigned b = 0; b < 256; ++b) {
            const char16_t c = b < 0x80 ? static_cast<char16_t>(b) : upper[b - 0x80];
            unsigned char* e = utf8[b];
            if (c < 0x80) {
                e[0] = static_cast<unsigned char>(c);
                e[3] = 1;
            } else if (c < 0x800) {
                e[0] = static_cast<unsigned char>(0xC0 | c >> 6);
                e[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
                e[3] = 2;
            } else {
                e[0] = static_cast<unsigned char>(0xE0 | c >> 12);
                e[1] = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
                e[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
                e[3] = 3;
            }
        }
        for (unsigned high = 0; high < 8; ++high)
            for (unsigned i = 0; i < 32; ++i) {
                const unsigned b = (8 + high) << 4 | (i & 15);
                first[high][i] = utf8[b][0];
                second[high][i] = utf8[b][1];
            }
    }
    unsigned char utf8[256][4] = {};
    alignas(32) unsigned char first[8][32];
    alignas(32) unsigned char second[8][32];
};

const PageTables& tablesOf(FileEncoding encoding) {
    static const PageTables windows1250(upperHalf(FileEncoding::Windows1250));
    static const PageTables iso88592(upperHalf(FileEncoding::Iso88592));
    return encoding == FileEncoding::Iso88592 ? iso88592 : windows1250;
}

char* putBytes(const char* p, const char* end, char* o, const PageTables& page) {
    for (; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        std::memcpy(o, page.utf8[c], 4);
        o += page.utf8[c][3];
    }
    return o;
}

// Whether the byte at p, 0x80 or more and the first such of its line, shows the line to be
// the page's: it begins no UTF-8 character. With fewer than four bytes left, only when
// nothing follows them.
bool showsLegacy(const char* p, const char* end, bool final) {
    const auto available = static_cast<std::size_t>(end - p);
    if (available < 4 && !final) return false;
    char32_t ignored;
    return platform::utf8::decode(reinterpret_cast<const unsigned char*>(p),
                                  available < 4 ? available : 4, ignored) == 0;
}

LegacyLines plainLoop(LegacyLines at, const char* end, const char* last, bool final,
                      const PageTables& page) {
    const char* p = at.in;
    char* o = at.out;
    bool legacy = at.inLegacyLine;
    while (p < end && o <= last) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            *o++ = static_cast<char>(c);
            ++p;
            if (c == '\n') legacy = false;
            continue;
        }
        if (!legacy) {
            if (!showsLegacy(p, end, final)) break;
            legacy = true;
        }
        std::memcpy(o, page.utf8[c], 4);
        o += page.utf8[c][3];
        ++p;
    }
    return {p, o, legacy};
}

#if defined(TRAWLET_AVX2)

// For each mask of which of 8 bytes take two bytes in UTF-8: the shuffle that keeps, of their
// 16 bytes as first-second pairs, the first of each and the second of those, and how many
// bytes that keeps.
struct PairShuffles {
    constexpr PairShuffles() {
        for (unsigned mask = 0; mask < 256; ++mask) {
            unsigned n = 0;
            for (unsigned k = 0; k < 8; ++k) {
                shuffle[mask][n++] = static_cast<unsigned char>(2 * k);
                if (mask >> k & 1) shuffle[mask][n++] = static_cast<unsigned char>(2 * k + 1);
            }
            length[mask] = static_cast<unsigned char>(n);
            for (; n < 16; ++n) shuffle[mask][n] = 0x80;
        }
    }
    alignas(16) unsigned char shuffle[256][16] = {};
    unsigned char length[256] = {};
};

constexpr PairShuffles kPairShuffles;

// What begins a UTF-8 character, by its first byte: the range of its second byte and its
// length (0: none).
struct Lead {
    unsigned char low, high, length;
};
struct Leads {
    constexpr Leads() {
        for (unsigned b = 0xC2; b <= 0xF4; ++b) {
            Lead& l = of[b];
            l = {0x80, 0xBF, static_cast<unsigned char>(b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4)};
            if (b == 0xE0) l.low = 0xA0;   // overlong below
            if (b == 0xED) l.high = 0x9F;  // surrogates above
            if (b == 0xF0) l.low = 0x90;   // overlong below
            if (b == 0xF4) l.high = 0x8F;  // beyond U+10FFFF above
        }
    }
    Lead of[256] = {};
};

// The same answer as showsLegacy for four bytes in view: the layer's decoder as a formula.
constexpr Leads kLeads;

bool beginsNoCharacter(const char* p) {
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    const Lead l = kLeads.of[s[0]];
    // Bitwise, not logical: a branch here would guess wrong at every other line.
    const bool second = static_cast<unsigned char>(s[1] - l.low) <= l.high - l.low;
    const bool third = (l.length < 3) | ((s[2] & 0xC0) == 0x80);
    const bool fourth = (l.length < 4) | ((s[3] & 0xC0) == 0x80);
    return !((l.length != 0) & second & third & fourth);
}

// The first and second UTF-8 bytes of the bytes whose high half is 8 + k, or'd into `first`
// and `second`: a sixteen-entry look-up by the low half. `shifted` holds the bytes less
// 0x80 + 16 k (wrapping), which those bytes make 0 to 15; adding 0x70 with saturation takes
// every other byte to 0x80 or more, which looks up zero.
__attribute__((target("avx2"), always_inline)) inline void lookUp(__m256i shifted, int k,
                                                                  const PageTables& page,
                                                                  __m256i& first, __m256i& second) {
    const __m256i index = _mm256_adds_epu8(shifted, _mm256_set1_epi8(0x70));
    const auto* firsts = reinterpret_cast<const __m256i*>(page.first[k]);
    const auto* seconds = reinterpret_cast<const __m256i*>(page.second[k]);
    first = _mm256_or_si256(first, _mm256_shuffle_epi8(_mm256_load_si256(firsts), index));
    second = _mm256_or_si256(second, _mm256_shuffle_epi8(_mm256_load_si256(seconds), index));
}

// Stores 8 bytes as first-second pairs, keeping the second of those that `mask` marks.
__attribute__((target("avx2"), always_inline)) inline char* packPairs(
    __m128i pairs, unsigned mask, char* o, const PairShuffles& shuffles) {
    const __m128i keep = _mm_load_si128(reinterpret_cast<const __m128i*>(shuffles.shuffle[mask]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(pairs, keep));
    return o + shuffles.length[mask];
}

// Decodes 32 bytes whose high bytes (bit k of `high` for byte k) all take two bytes in UTF-8,
// writing up to 64 bytes at o; false, and nothing written, when one takes three.
__attribute__((target("avx2"))) bool twoByteBlock(__m256i v, unsigned high, char* o,
                                                  const PageTables& page,
                                                  const PairShuffles& shuffles) {
    __m256i first = _mm256_setzero_si256(), second = _mm256_setzero_si256();
    const __m256i sixteen = _mm256_set1_epi8(16);
    __m256i shifted = _mm256_xor_si256(v, _mm256_set1_epi8(static_cast<char>(0x80)));
    for (int k = 0; k < 8; ++k) {
        lookUp(shifted, k, page, first, second);
        shifted = _mm256_sub_epi8(shifted, sixteen);
    }
    const __m256i threeBytes = _mm256_set1_epi8(static_cast<char>(0xE0));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(first, threeBytes), first)))
        return false;
    first = _mm256_blendv_epi8(v, first, v);
    const __m256i low = _mm256_unpacklo_epi8(first, second);    // bytes 0-7 and 16-23
    const __m256i upper = _mm256_unpackhi_epi8(first, second);  // bytes 8-15 and 24-31
    o = packPairs(_mm256_castsi256_si128(low), high & 0xFF, o, shuffles);
    o = packPairs(_mm256_castsi256_si128(upper), high >> 8 & 0xFF, o, shuffles);
    o = packPairs(_mm256_extracti128_si256(low, 1), high >> 16 & 0xFF, o, shuffles);
    packPairs(_mm256_extracti128_si256(upper, 1), high >> 24, o, shuffles);
    return true;
}

// The plain loop 32 bytes at a time: ASCII stored as it is, a block of a legacy line decoded
// at once up to the line's end, a line not yet judged passed up to its first high byte.
__attribute__((target("avx2,popcnt"))) LegacyLines vectorLoop(LegacyLines at, const char* end,
                                                              const char* last, bool final,
                                                              const PageTables& page) {
    const char* p = at.in;
    char* o = at.out;
    bool legacy = at.inLegacyLine;
    const __m256i lineFeed = _mm256_set1_epi8('\n');
    const PairShuffles& shuffles = kPairShuffles;
    while (p < end && o <= last) {
        if (end - p >= 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            const auto high = static_cast<unsigned>(_mm256_movemask_epi8(v));
            if (legacy) {
                const auto lf =
                    static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lineFeed)));
                if (high == 0) {
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), v);
                    p += 32;
                    o += 32;
                    if (lf) legacy = false;
                    continue;
                }
                // Up to the line's end; the decoding written past it is overwritten.
                const unsigned n = lf ? static_cast<unsigned>(__builtin_ctz(lf)) + 1 : 32;
                const unsigned kept = n == 32 ? high : high & ((1u << n) - 1);
                if (twoByteBlock(v, high, o, page, shuffles))
                    o += n + static_cast<unsigned>(__builtin_popcount(kept));
                else
                    o = putBytes(p, p + n, o, page);
                p += n;
                if (lf) legacy = false;
                continue;
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), v);
            if (high == 0) {
                p += 32;
                o += 32;
                continue;
            }
            const auto ascii = static_cast<unsigned>(__builtin_ctz(high));
            p += ascii;
            o += ascii;
        } else {
            const auto c = static_cast<unsigned char>(*p);
            if (c < 0x80) {
                *o++ = static_cast<char>(c);
                ++p;
                if (c == '\n') legacy = false;
                continue;
            }
            if (legacy) {
                o = putBytes(p, p + 1, o, page);
                ++p;
                continue;
            }
        }
        // p is the first high byte of a line not yet judged.
        if (end - p >= 4 ? !beginsNoCharacter(p) : !showsLegacy(p, end, final)) break;
        legacy = true;
    }
    return {p, o, legacy};
}

#endif

}  // namespace

LegacyLines decodeLegacyLines(LegacyLines at, const char* end, const char* last, bool final,
                              FileEncoding encoding) {
    const PageTables& page = tablesOf(encoding);
#if defined(TRAWLET_AVX2)
    if (vectorSearch()) return vectorLoop(at, end, last, final, page);
#endif
    return plainLoop(at, end, last, final, page);
}

}  // namespace trawlet::search
