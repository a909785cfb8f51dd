#pragma once
#include <cstddef>

#include "search/FileEncoding.h"

namespace trawlet::search {

// Where decoding lines of a legacy page stands: the next raw byte, where its UTF-8 goes, and
// whether that byte lies in a line already found to be the page's.
struct LegacyLines {
    const char* in;
    char* out;
    bool inLegacyLine;
};

// How far past `last` decodeLegacyLines may write.
inline constexpr std::size_t kLegacySlack = 128;

// Decodes the raw bytes from at.in to `end` for DecodedText: the rest of the current legacy
// line, then line after line while each is the page's or ASCII. A line is the page's when its
// first byte of 0x80 or more begins no UTF-8 character, which is how nearly every line of a
// legacy file shows itself. Stops at `end`; once the output has passed `last`; or, leaving
// `in` there with inLegacyLine false for the caller to judge the line whole, at a line's
// first such byte that begins a UTF-8 character, or that lies within three bytes of `end`
// while more bytes may follow (`final` false). The vector loop is used where vectorSearch()
// says so; both loops give the same bytes.
LegacyLines decodeLegacyLines(LegacyLines at, const char* end, const char* last, bool final,
                              FileEncoding encoding);

}  // namespace trawlet::search
