// Any bytes read as a comma list without a crash; and a list derived from the input reads
// back as itself once written. The input's first byte splits the rest into items, so every
// byte value gets to appear inside items.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "settings/CommaList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    using trawlet::settings::readCommaList;
    using trawlet::settings::writeCommaList;

    const std::vector<std::string> read = readCommaList(input);
    // What was read must survive a save and a load unchanged too.
    if (readCommaList(writeCommaList(read)) != read) std::abort();

    if (size == 0) return 0;
    const char separator = input[0];
    std::vector<std::string> items;
    std::string_view rest = input.substr(1);
    for (;;) {
        const std::size_t at = rest.find(separator);
        items.emplace_back(rest.substr(0, at));
        if (at == std::string_view::npos) break;
        rest.remove_prefix(at + 1);
    }
    // An even separator byte with nothing behind it stands for the empty list.
    if (size == 1 && (static_cast<unsigned char>(separator) & 1) == 0) items.clear();
    if (readCommaList(writeCommaList(items)) != items) std::abort();
    return 0;
}
