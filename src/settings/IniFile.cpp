#include "settings/IniFile.h"

namespace trawlet::settings {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Names are ASCII in this program; folding other letters could make a foreign key match ours.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

// The section name of a header line, or nothing for any other line. An editor may have put
// a byte order mark before the first header; it is kept in the file but not in the name.
std::optional<std::string_view> headerName(std::string_view line, bool first) {
    if (first && line.starts_with(kUtf8Bom)) line.remove_prefix(kUtf8Bom.size());
    line = trim(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    line.remove_prefix(1);
    const std::size_t close = line.find(']');
    if (close != std::string_view::npos) line = line.substr(0, close);
    return trim(line);
}

}  // namespace

std::string cutUtf8(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    std::size_t end = maxBytes;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if ((byte(end) & 0xC0) == 0x80) {
        // Find the lead byte of the character the cut falls into (at most 3 bytes back).
        std::size_t lead = end;
        while (lead > 0 && end - lead < 3 && (byte(lead - 1) & 0xC0) == 0x80) --lead;
        if (lead > 0) {
            --lead;
            const unsigned char b = byte(lead);
            const std::size_t length = b >= 0xF0 && b <= 0xF4   ? 4
                                       : b >= 0xE0 && b <= 0xEF ? 3
                                       : b >= 0xC2 && b <= 0xDF ? 2
                                                                : 0;
            if (length > 0 && lead + length > end) end = lead;
        }
    }
    return std::string(text.substr(0, end));
}

IniFile::IniFile(std::string_view text) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        m_lines.emplace_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) m_lines.emplace_back(text.substr(start));
}

std::optional<IniFile::Range> IniFile::findSection(std::string_view section) const {
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const auto name = headerName(m_lines[i], i == 0);
        if (!name || !sameName(*name, section)) continue;
        std::size_t end = i + 1;
        while (end < m_lines.size() && !headerName(m_lines[end], false)) ++end;
        return Range{i, end};
    }
    return std::nullopt;
}

std::optional<std::size_t> IniFile::findKey(const Range& range, std::string_view key) const {
    for (std::size_t i = range.header + 1; i < range.end; ++i) {
        const std::string_view line = m_lines[i];
        const std::size_t eq = line.find('=');
        if (eq != std::string_view::npos && sameName(trim(line.substr(0, eq)), key)) return i;
    }
    return std::nullopt;
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
    const auto range = findSection(section);
    if (!range) return std::nullopt;
    const auto index = findKey(*range, key);
    if (!index) return std::nullopt;
    const std::string_view line = m_lines[*index];
    return cutUtf8(trim(line.substr(line.find('=') + 1)), kMaxValueLength);
}

std::string IniFile::readString(std::string_view section, std::string_view key) const {
    return value(section, key).value_or(std::string());
}

void IniFile::setValue(std::string_view section, std::string_view key, std::string_view value) {
    std::string line;
    line.reserve(key.size() + 1 + value.size());
    line.append(key).append("=");
    for (const char c : value) line += (c == '\r' || c == '\n') ? ' ' : c;

    const auto range = findSection(section);
    if (!range) {
        m_lines.push_back("[" + std::string(section) + "]");
        m_lines.push_back(std::move(line));
        return;
    }
    if (const auto index = findKey(*range, key)) {
        m_lines[*index] = std::move(line);
        return;
    }
    // After the section's last non-blank line, so blank lines before the next section stay
    // where they separate it.
    std::size_t at = range->end;
    while (at > range->header + 1 && trim(m_lines[at - 1]).empty()) --at;
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

std::string IniFile::text() const {
    std::string out;
    std::size_t size = 0;
    for (const auto& line : m_lines) size += line.size() + 2;
    out.reserve(size);
    for (const auto& line : m_lines) out.append(line).append("\r\n");
    return out;
}

}  // namespace trawlet::settings
