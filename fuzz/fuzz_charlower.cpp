// Case folding on any bytes: no crash, the length and every ASCII non-letter kept,
// characters folded in place to characters of the same length, and folding twice
// changes nothing more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/Utf8.h"
#include "platform/win32.h"

namespace utf8 = trawlet::platform::utf8;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string once = input;
    if (trawlet::platform::CharLowerBuffA(once.data(), static_cast<DWORD>(once.size())) !=
        once.size())
        std::abort();
    if (once.size() != input.size()) std::abort();

    const auto* in = reinterpret_cast<const unsigned char*>(input.data());
    const auto* out = reinterpret_cast<const unsigned char*>(once.data());
    for (std::size_t i = 0; i < size;) {
        char32_t before, after;
        const int length = utf8::decode(in + i, size - i, before);
        if (length == 0) {
            if (out[i] != in[i]) std::abort();  // a stray byte stays
            ++i;
            continue;
        }
        if (length == 1) {
            const unsigned char expected =
                (in[i] >= 'A' && in[i] <= 'Z') ? in[i] + ('a' - 'A') : in[i];
            if (out[i] != expected) std::abort();
        } else if (utf8::decode(out + i, size - i, after) != length) {
            std::abort();  // a character became something of another length
        }
        i += static_cast<std::size_t>(length);
    }

    std::string twice = once;
    trawlet::platform::CharLowerBuffA(twice.data(), static_cast<DWORD>(twice.size()));
    if (twice != once) std::abort();
    return 0;
}
