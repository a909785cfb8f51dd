#pragma once
// Strict UTF-8 decoding and encoding for the name matcher, the case folding and, on Windows,
// the conversion of names to and from UTF-16.
// A byte that does not start a well-formed sequence (overlong forms, surrogates and values
// beyond U+10FFFF included) counts as one character of its own.
#include <cstddef>

namespace trawlet::platform::utf8 {

inline bool isContinuation(unsigned char c) { return (c & 0xC0u) == 0x80u; }

// Length of the well-formed sequence at p (at most `available` bytes), with its code
// point in `codePoint`; 0 when the bytes there are not one.
inline int decode(const unsigned char* p, std::size_t available, char32_t& codePoint) {
    const unsigned char lead = p[0];
    if (lead < 0x80u) {
        codePoint = lead;
        return 1;
    }
    if (lead >= 0xC2u && lead <= 0xDFu) {
        if (available < 2 || !isContinuation(p[1])) return 0;
        codePoint = (char32_t(lead & 0x1Fu) << 6) | (p[1] & 0x3Fu);
        return 2;
    }
    if (lead >= 0xE0u && lead <= 0xEFu) {
        if (available < 3 || !isContinuation(p[1]) || !isContinuation(p[2])) return 0;
        if (lead == 0xE0u && p[1] < 0xA0u) return 0;  // overlong
        if (lead == 0xEDu && p[1] > 0x9Fu) return 0;  // surrogate
        codePoint = (char32_t(lead & 0x0Fu) << 12) | (char32_t(p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
        return 3;
    }
    if (lead >= 0xF0u && lead <= 0xF4u) {
        if (available < 4 || !isContinuation(p[1]) || !isContinuation(p[2]) ||
            !isContinuation(p[3]))
            return 0;
        if (lead == 0xF0u && p[1] < 0x90u) return 0;  // overlong
        if (lead == 0xF4u && p[1] > 0x8Fu) return 0;  // beyond U+10FFFF
        codePoint = (char32_t(lead & 0x07u) << 18) | (char32_t(p[1] & 0x3Fu) << 12) |
                    (char32_t(p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
        return 4;
    }
    return 0;
}

// Bytes of one character at p: a whole well-formed sequence, else the single byte.
inline std::size_t characterLength(const unsigned char* p, std::size_t available) {
    char32_t ignored;
    const int length = decode(p, available, ignored);
    return length > 0 ? static_cast<std::size_t>(length) : 1;
}

inline int encodedLength(char32_t c) {
    if (c < 0x80u) return 1;
    if (c < 0x800u) return 2;
    if (c < 0x10000u) return 3;
    return 4;
}

// Writes c as `length` bytes; the caller has checked that length == encodedLength(c).
inline void encode(char32_t c, int length, unsigned char* out) {
    switch (length) {
    case 1: out[0] = static_cast<unsigned char>(c); break;
    case 2:
        out[0] = static_cast<unsigned char>(0xC0u | (c >> 6));
        out[1] = static_cast<unsigned char>(0x80u | (c & 0x3Fu));
        break;
    case 3:
        out[0] = static_cast<unsigned char>(0xE0u | (c >> 12));
        out[1] = static_cast<unsigned char>(0x80u | ((c >> 6) & 0x3Fu));
        out[2] = static_cast<unsigned char>(0x80u | (c & 0x3Fu));
        break;
    default:
        out[0] = static_cast<unsigned char>(0xF0u | (c >> 18));
        out[1] = static_cast<unsigned char>(0x80u | ((c >> 12) & 0x3Fu));
        out[2] = static_cast<unsigned char>(0x80u | ((c >> 6) & 0x3Fu));
        out[3] = static_cast<unsigned char>(0x80u | (c & 0x3Fu));
        break;
    }
}

}  // namespace trawlet::platform::utf8
