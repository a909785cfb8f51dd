#pragma once
// An ini file as recent.ini is read and rewritten: section and key names match
// without regard to ASCII letter case, blanks around a key or a value do not count, the first
// of duplicate sections or keys wins, a value reads exactly as stored (no quotation marks
// stripped) and is cut to its first 2047 bytes. Setting keys leaves every other line as it
// was. The file streams through: whatever its size, and however long its lines, memory holds
// one read block and the first bytes of one line. No file-system calls here: SafeFile opens,
// reads and replaces the file.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/ByteSource.h"

namespace trawlet::settings {

class IniFile {
public:
    // The longest value a read gives: what fits a 2048-byte buffer with its terminator.
    static constexpr std::size_t kMaxValueLength = 2047;
    // Section and key names longer than this are never found (the program's are short).
    static constexpr std::size_t kMaxNameLength = 255;

    struct Setting {
        std::string_view key;
        std::string_view value;
    };

    // Reads from input, which must outlive this object; each call below reads it again from
    // its first byte. Line ends may be CR LF, LF or CR; a last line without one counts.
    explicit IniFile(io::RewindableSource& input) : m_input(input) {}

    // For each key, the value behind the equals sign without the blanks around it, cut to
    // kMaxValueLength (never inside a UTF-8 character); nothing when the section or the key
    // is missing. Reads no further than the end of the section. Throws what the input throws.
    std::vector<std::optional<std::string>> values(std::string_view section,
                                                   std::span<const std::string_view> keys) const;

    // Writes the file to output with every line followed by CR LF and the settings applied
    // in their order: each replaces its key's line, or is added after the section's last
    // non-blank line, the section being added at the end of the file when it is missing.
    // A line break cannot live inside one ini line, so CR and LF in a value are written as
    // blanks: the file's structure always survives. Throws what input and output throw.
    void write(io::ByteSink& output, std::string_view section,
               std::span<const Setting> settings) const;

private:
    io::RewindableSource& m_input;
};

// Cuts text to at most maxBytes bytes, backing off to the start of a UTF-8 character that
// the cut would split (platform::utf8Cut). Malformed bytes are cut like any other byte.
std::string cutUtf8(std::string_view text, std::size_t maxBytes);

}  // namespace trawlet::settings
