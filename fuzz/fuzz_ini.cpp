// Any bytes parse as an ini file without a crash; a key written into it reads back as
// written, the other keys read as before, and the written text parses to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "settings/IniFile.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using trawlet::settings::IniFile;
    std::string_view input(reinterpret_cast<const char*>(data), size);

    // The last line (up to 64 bytes) becomes the value to write; the rest is the file.
    std::string value;
    const std::size_t cut = input.size() > 64 ? input.size() - 64 : 0;
    value.assign(input.substr(cut));
    input = input.substr(0, cut);

    IniFile ini(input);
    const std::optional<std::string> mask = ini.value("recent", "mask");
    const std::optional<std::string> other = ini.value("other", "path");
    const std::string before = ini.text();
    if (IniFile(before).text() != before) std::abort();

    ini.setValue("recent", "path", value);
    const IniFile reread(ini.text());
    if (reread.text() != ini.text()) std::abort();

    // The value as a read gives it: line breaks written as blanks, outer blanks dropped.
    std::string expected;
    for (const char c : value) expected += (c == '\r' || c == '\n') ? ' ' : c;
    while (!expected.empty() && isBlank(expected.front())) expected.erase(0, 1);
    while (!expected.empty() && isBlank(expected.back())) expected.pop_back();
    if (reread.readString("recent", "path") != expected) std::abort();
    if (reread.value("recent", "mask") != mask) std::abort();
    if (reread.value("other", "path") != other) std::abort();
    return 0;
}
