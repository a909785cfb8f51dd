// Any bytes parse as an ini file without a crash; a key written into it reads back as
// written, the other keys read as before, the written text rewrites to itself, and reads cut
// anywhere give the same answers as whole blocks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/StringBytes.h"
#include "settings/IniFile.h"

namespace {

using trawlet::io::StringSink;
using trawlet::io::StringSource;
using trawlet::settings::IniFile;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::optional<std::string> valueIn(std::string_view text, std::string_view section,
                                   std::string_view key, std::size_t readSize) {
    StringSource input(text, readSize);
    const std::string_view keys[] = {key};
    return IniFile(input).values(section, keys)[0];
}

std::string written(std::string_view text, const std::vector<IniFile::Setting>& settings,
                    std::size_t readSize) {
    StringSource input(text, readSize);
    StringSink output;
    IniFile(input).write(output, "recent", settings);
    return output.text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.empty()) return 0;

    // The first byte chooses how small the reads are; the last line (up to 64 bytes)
    // becomes the value to write; the rest is the file.
    const std::size_t readSize = 1 + static_cast<unsigned char>(input.front()) % 7;
    input.remove_prefix(1);
    std::string value;
    const std::size_t cut = input.size() > 64 ? input.size() - 64 : 0;
    value.assign(input.substr(cut));
    input = input.substr(0, cut);
    constexpr std::size_t kWhole = 1u << 16;

    const std::optional<std::string> mask = valueIn(input, "recent", "mask", kWhole);
    const std::optional<std::string> other = valueIn(input, "other", "path", kWhole);
    if (valueIn(input, "recent", "mask", readSize) != mask) std::abort();
    const std::string before = written(input, {}, kWhole);
    if (written(input, {}, readSize) != before) std::abort();
    if (written(before, {}, kWhole) != before) std::abort();

    const std::string after = written(input, {{"path", value}}, kWhole);
    if (written(input, {{"path", value}}, readSize) != after) std::abort();
    if (written(after, {}, kWhole) != after) std::abort();

    // The value as a read gives it: line breaks written as blanks, outer blanks dropped.
    std::string expected;
    for (const char c : value) expected += (c == '\r' || c == '\n') ? ' ' : c;
    while (!expected.empty() && isBlank(expected.front())) expected.erase(0, 1);
    while (!expected.empty() && isBlank(expected.back())) expected.pop_back();
    if (valueIn(after, "recent", "path", readSize) != expected) std::abort();
    if (valueIn(after, "recent", "mask", kWhole) != mask) std::abort();
    if (valueIn(after, "other", "path", kWhole) != other) std::abort();
    return 0;
}
