#pragma once
// An ini file held as its lines, read and updated by the rules recent.ini follows: section
// and key names match without regard to ASCII letter case, blanks around a key or a value
// do not count, the first of duplicate sections or keys wins, a value reads exactly as
// stored (no quotation marks stripped) and is cut to its first 2047 bytes. Updating one key
// leaves every other line as it was. No I/O here: SafeFile reads and replaces the file.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trawlet::settings {

class IniFile {
public:
    // The longest value a read gives: what fits a 2048-byte buffer with its terminator.
    static constexpr std::size_t kMaxValueLength = 2047;

    IniFile() = default;
    // Line ends may be CR LF, LF or CR; a last line without one counts.
    explicit IniFile(std::string_view text);

    // The value behind the equals sign without the blanks around it, cut to kMaxValueLength
    // (never inside a UTF-8 character); nothing when the section or the key is missing.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    // As value(), with the empty text for a missing section or key.
    std::string readString(std::string_view section, std::string_view key) const;

    // Replaces the key's value, or adds the key at the end of its section, adding the section
    // at the end of the file when it is missing. A line break cannot live inside one ini line,
    // so CR and LF in the value are written as blanks: the file's structure always survives.
    void setValue(std::string_view section, std::string_view key, std::string_view value);

    // Every line followed by CR LF.
    std::string text() const;

private:
    struct Range {
        std::size_t header;  // index of the header line
        std::size_t end;     // one past the section's last line
    };
    std::optional<Range> findSection(std::string_view section) const;
    std::optional<std::size_t> findKey(const Range& range, std::string_view key) const;

    std::vector<std::string> m_lines;
};

// Cuts text to at most maxBytes bytes, backing off to the start of a UTF-8 character that
// the cut would split. Malformed bytes are cut like any other byte.
std::string cutUtf8(std::string_view text, std::size_t maxBytes);

}  // namespace trawlet::settings
