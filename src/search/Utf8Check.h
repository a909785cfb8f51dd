#pragma once
#include <cstddef>

namespace trawlet::search {

// The first byte of p[0, size) that is 0x80 or above, or p + size. Vectorised: nearly every
// block of source code is ASCII, and this is all the encoding option costs there.
const char* firstNonAscii(const char* p, std::size_t size);

// How far p[0, size) is well-formed UTF-8 (no overlong form, no surrogate, nothing above
// U+10FFFF): `valid` bytes are; when valid < size, `cut` says that the rest is only the
// beginning of a character that more bytes could complete, not a malformed one.
struct Utf8Prefix {
    std::size_t valid;
    bool cut;
};
Utf8Prefix utf8Prefix(const char* p, std::size_t size);
// The same, character by character: for the tests to check the vector loop against, and for
// what the vector loop leaves.
Utf8Prefix plainUtf8Prefix(const char* p, std::size_t size);

}  // namespace trawlet::search
