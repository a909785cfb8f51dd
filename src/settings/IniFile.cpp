#include "settings/IniFile.h"

#include <cstdint>

#include "platform/Utf8Cut.h"

namespace trawlet::settings {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::size_t kBlockSize = 64 * 1024;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Names are ASCII in this program; folding other letters could make a foreign key match ours.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

// Cuts the input into lines and hands each over as pieces of at most one read block, then
// its end, so that a line of any length passes. CR LF, LF and CR each end a line, also when
// the CR and the LF fall into different reads; a last line without a line end counts, an
// empty input has no line. onEnd returns false to stop reading.
template <class OnPiece, class OnEnd>
void forEachLine(io::RewindableSource& input, std::string& block, OnPiece&& onPiece,
                 OnEnd&& onEnd) {
    block.resize(kBlockSize);
    bool lineOpen = false;  // bytes of a line have been handed over, its end has not
    bool afterCr = false;   // the last read ended in a CR: an LF at the next one belongs to it
    for (;;) {
        const std::size_t got = input.read(block.data(), block.size());
        if (got == 0) break;
        std::size_t start = 0;
        if (afterCr && block[0] == '\n') start = 1;
        afterCr = false;
        for (std::size_t i = start; i < got; ++i) {
            const char c = block[i];
            if (c != '\r' && c != '\n') continue;
            if (i > start) onPiece(std::string_view(block.data() + start, i - start));
            lineOpen = false;
            if (!onEnd()) return;
            if (c == '\r') {
                if (i + 1 == got) {
                    afterCr = true;
                } else if (block[i + 1] == '\n') {
                    ++i;
                }
            }
            start = i + 1;
        }
        if (start < got) {
            onPiece(std::string_view(block.data() + start, got - start));
            lineOpen = true;
        }
    }
    if (lineOpen) onEnd();
}

// What reading and rewriting need to know of one line, learnt as its pieces pass: whether
// it is blank, whether it is a header and its section name, the key before its first equals
// sign and the first bytes of its value. The line itself is never held; once nothing more can be
// learnt from it, the rest of its bytes are not even looked at.
class LineShape {
public:
    // firstLine: an editor may have put a byte order mark before the first header; it stays
    // in the file but is not part of the name. wantValue: gather the value (a read).
    void start(bool firstLine, bool wantValue) {
        m_wantValue = wantValue;
        m_holdingBom = firstLine;
        m_bom.clear();
        m_part = Part::Lead;
        m_blank = true;
        m_header = false;
        m_equals = false;
        m_nameTooLong = false;
        m_blanksOverflow = false;
        m_name.clear();
        m_blanks.clear();
        m_valueStarted = false;
        m_value.clear();
        m_valueSeen = 0;
        m_valueEnd = 0;
    }

    void feed(std::string_view piece) {
        if (m_holdingBom) {
            while (!piece.empty() && m_bom.size() < kUtf8Bom.size() &&
                   piece.front() == kUtf8Bom[m_bom.size()]) {
                m_bom += piece.front();
                piece.remove_prefix(1);
            }
            if (m_bom.size() == kUtf8Bom.size()) {
                m_holdingBom = false;  // a whole mark: dropped
            } else if (!piece.empty()) {
                m_holdingBom = false;  // only the start of one: ordinary bytes after all
                take(m_bom);
            }
        }
        take(piece);
    }

    // Called at the line's end, before the questions below.
    void finish() {
        if (m_holdingBom) take(m_bom);
        m_holdingBom = false;
    }

    bool blank() const { return m_blank; }
    bool header() const { return m_header; }
    bool headerNamed(std::string_view section) const {
        return m_header && !m_nameTooLong && sameName(m_name, section);
    }
    bool keyNamed(std::string_view key) const {
        return !m_header && m_equals && !m_nameTooLong && sameName(m_name, key);
    }
    // Only when gathered (wantValue) for a line that has an equals sign.
    std::string value() const {
        if (m_valueEnd <= IniFile::kMaxValueLength) {
            return m_value.substr(0, static_cast<std::size_t>(m_valueEnd));
        }
        // The value runs on past the limit: m_value holds its first kMaxValueLength + 1
        // bytes, all that the cut looks at.
        return cutUtf8(m_value, IniFile::kMaxValueLength);
    }

private:
    enum class Part { Lead, Name, Value, Done };

    void take(std::string_view piece) {
        for (std::size_t i = 0; i < piece.size(); ++i) {
            const char c = piece[i];
            switch (m_part) {
            case Part::Lead:
                if (isBlank(c)) break;
                m_blank = false;
                if (c == '[') {
                    m_header = true;
                    m_part = Part::Name;
                } else if (c == '=') {
                    equalsSign();
                } else {
                    m_part = Part::Name;
                    m_name += c;
                }
                break;
            case Part::Name:
                if (m_header && c == ']') {
                    m_part = Part::Done;
                } else if (!m_header && c == '=') {
                    equalsSign();
                } else {
                    nameByte(c);
                }
                break;
            case Part::Value: valueBytes(piece.substr(i)); return;
            case Part::Done: return;
            }
        }
    }

    void equalsSign() {
        m_equals = true;
        m_part = m_wantValue ? Part::Value : Part::Done;
    }

    // Blanks inside a name count, blanks around it do not: they wait in m_blanks until a
    // byte of the name follows them.
    void nameByte(char c) {
        if (isBlank(c)) {
            if (m_name.empty()) return;
            if (m_name.size() + m_blanks.size() < IniFile::kMaxNameLength) {
                m_blanks += c;
            } else {
                m_blanks.clear();
                m_blanksOverflow = true;
            }
            return;
        }
        if (m_blanksOverflow || m_name.size() + m_blanks.size() >= IniFile::kMaxNameLength) {
            // Too long to be any name asked for; that it is a header or a key line is known.
            m_nameTooLong = true;
            m_part = Part::Done;
            return;
        }
        m_name += m_blanks;
        m_blanks.clear();
        m_name += c;
    }

    // The value without its leading blanks: its first bytes, and where its last non-blank
    // byte ends, so that trailing blanks can be dropped however far they reach.
    void valueBytes(std::string_view bytes) {
        if (!m_valueStarted) {
            while (!bytes.empty() && isBlank(bytes.front())) bytes.remove_prefix(1);
            if (bytes.empty()) return;
            m_valueStarted = true;
        }
        const std::size_t keep = IniFile::kMaxValueLength + 1;
        if (m_value.size() < keep) m_value.append(bytes.substr(0, keep - m_value.size()));
        const std::size_t last = bytes.find_last_not_of(" \t");
        if (last != std::string_view::npos) m_valueEnd = m_valueSeen + last + 1;
        m_valueSeen += bytes.size();
    }

    bool m_wantValue = false;
    bool m_holdingBom = false;
    std::string m_bom;
    Part m_part = Part::Lead;
    bool m_blank = true;
    bool m_header = false;
    bool m_equals = false;
    bool m_nameTooLong = false;
    bool m_blanksOverflow = false;
    std::string m_name;    // the header's section name, or the key
    std::string m_blanks;  // blanks after the name so far
    bool m_valueStarted = false;
    std::string m_value;
    std::uint64_t m_valueSeen = 0;  // bytes of the value so far
    std::uint64_t m_valueEnd = 0;   // one past its last non-blank byte
};

// The line of one setting as the file gets it.
void writeSetting(io::ByteSink& output, const IniFile::Setting& setting) {
    output.write(setting.key);
    output.write("=");
    std::string_view value = setting.value;
    for (std::size_t cut; (cut = value.find_first_of("\r\n")) != std::string_view::npos;) {
        output.write(value.substr(0, cut));
        output.write(" ");
        value.remove_prefix(cut + 1);
    }
    output.write(value);
    output.write("\r\n");
}

// Reads the input from its first byte to the end of the first section of that name, and
// calls onLine(index, shape) for each line of the section after its header (index: 0-based in
// the file). Gives the header's index, or nothing when there is no such section.
template <class OnLine>
std::optional<std::uint64_t> walkSection(io::RewindableSource& input, std::string_view section,
                                         bool wantValues, OnLine&& onLine) {
    std::string block;
    LineShape shape;
    std::optional<std::uint64_t> header;
    std::uint64_t index = 0;
    shape.start(true, false);
    input.rewind();
    forEachLine(
        input, block, [&](std::string_view piece) { shape.feed(piece); },
        [&] {
            shape.finish();
            if (!header) {
                if (shape.headerNamed(section)) header = index;
            } else if (shape.header()) {
                return false;  // the section has ended; the rest of the file does not matter
            } else {
                onLine(index, shape);
            }
            ++index;
            shape.start(false, header && wantValues);
            return true;
        });
    return header;
}

}  // namespace

std::string cutUtf8(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    return std::string(text.substr(0, platform::utf8Cut(text, maxBytes)));
}

std::vector<std::optional<std::string>> IniFile::values(
    std::string_view section, std::span<const std::string_view> keys) const {
    std::vector<std::optional<std::string>> found(keys.size());
    walkSection(m_input, section, true, [&](std::uint64_t, const LineShape& shape) {
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (!found[k] && shape.keyNamed(keys[k])) found[k] = shape.value();
        }
    });
    return found;
}

void IniFile::write(io::ByteSink& output, std::string_view section,
                    std::span<const Setting> settings) const {
    // A key set twice is one line, with the last of its values.
    struct Key {
        Setting setting;
        std::optional<std::uint64_t> line;  // 0-based index of the line it replaces
        bool written = false;
    };
    std::vector<Key> keys;
    for (const Setting& setting : settings) {
        bool known = false;
        for (Key& key : keys) {
            if (sameName(key.setting.key, setting.key)) {
                key.setting = setting;
                known = true;
            }
        }
        if (!known) keys.push_back({setting, std::nullopt});
    }
    const auto put = [&](Key& key) {
        writeSetting(output, key.setting);
        key.written = true;
    };

    // First pass: where the section is, which of its lines hold the keys and after which line
    // the missing ones go. Blank lines at the section's end stay where they separate it from
    // the next.
    std::optional<std::uint64_t> lastNonBlank;
    const auto header =
        walkSection(m_input, section, false, [&](std::uint64_t index, const LineShape& shape) {
            if (!shape.blank()) lastNonBlank = index;
            for (Key& key : keys) {
                if (!key.line && shape.keyNamed(key.setting.key)) key.line = index;
            }
        });
    const std::uint64_t insertAfter = lastNonBlank.value_or(header.value_or(0));

    const auto replacement = [&](std::uint64_t line) -> Key* {
        for (Key& key : keys) {
            if (key.line == line) return &key;
        }
        return nullptr;
    };

    // Second pass: every line as it was, but for the keys' lines.
    std::string block;
    std::uint64_t index = 0;
    Key* replacing = replacement(0);
    m_input.rewind();
    forEachLine(
        m_input, block,
        [&](std::string_view piece) {
            if (!replacing) output.write(piece);
        },
        [&] {
            if (replacing) {
                put(*replacing);
            } else {
                output.write("\r\n");
            }
            if (header && index == insertAfter) {
                for (Key& key : keys) {
                    if (!key.line) put(key);
                }
            }
            replacing = replacement(++index);
            return true;
        });
    if (!header && !keys.empty()) {
        output.write("[");
        output.write(section);
        output.write("]\r\n");
    }
    // Without the section, all of them; else none, unless someone rewrote the file in place
    // between the passes: the keys still reach it.
    for (Key& key : keys) {
        if (!key.written) put(key);
    }
}

}  // namespace trawlet::settings
