#include "search/DecodedText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "search/CodePages.h"
#include "search/LineBytes.h"
#include "search/Utf8Check.h"

namespace trawlet::search {

namespace {

// The raw block the decoding reads when it cannot read into the caller's buffer.
constexpr std::size_t kRawBlock = std::size_t{256} << 10;
// Reads at least this large go straight into the caller's buffer.
constexpr std::size_t kDirectRead = 4096;

}  // namespace

DecodedText::DecodedText(ByteSource& source, FileEncoding encoding, std::uint64_t offset)
    : m_source(source), m_page(upperHalf(encoding)),
      m_form(offset == 0 ? Form::Unknown : Form::Lines), m_rawOffset(offset) {}

ByteSource& textOf(ByteSource& raw, FileEncoding encoding, std::optional<DecodedText>& holder,
                   std::uint64_t offset) {
    if (encoding == FileEncoding::Bytes) return raw;
    return holder.emplace(raw, encoding, offset);
}

std::size_t DecodedText::readSource(char* into, std::size_t size) {
    if (m_sourceEnded) return 0;
    const std::size_t got = m_source.read(into, size);
    if (got == 0 || m_source.ended()) m_sourceEnded = true;
    m_rawOffset += got;
    return got;
}

// The raw bytes p[0, size), which lie at file offset `offset`, up to where a Ctrl-Z ends
// the input (the line reader's rule, by raw offset).
std::size_t DecodedText::cutAtCtrlZ(char* p, std::size_t size, std::uint64_t offset) {
    if (size == 0) return 0;
    if (const void* z = std::memchr(p, kCtrlZ, size)) {
        const std::size_t at = static_cast<const char*>(z) - p;
        const bool afterLineFeed = at ? p[at - 1] == '\n' : m_rawAfterLineFeed;
        const std::size_t end = at + inputEnd(p + at, size - at, offset + at, afterLineFeed);
        if (end < size) {
            m_sourceEnded = m_ctrlZ = true;
            size = end;
        }
    }
    if (size) m_rawAfterLineFeed = p[size - 1] == '\n';
    return size;
}

void DecodedText::stash(const char* p, std::size_t size) {
    // Sized only as far as needed: most files never stash a byte, and an allocation of a
    // raw block for each would cost more than the rest of the option.
    if (m_in.size() < size) m_in.resize(size);
    if (size) std::memmove(m_in.data(), p, size);
    m_inPos = 0;
    m_inLen = size;
}

// Reads more raw bytes behind those m_in holds; false when none came.
bool DecodedText::fillIn() {
    if (m_inPos > 0) {
        std::memmove(m_in.data(), m_in.data() + m_inPos, m_inLen - m_inPos);
        m_inLen -= m_inPos;
        m_inPos = 0;
    }
    if (m_in.size() < m_inLen + kRawBlock) m_in.resize(m_inLen + kRawBlock);
    const std::uint64_t at = m_rawOffset;
    std::size_t got = readSource(m_in.data() + m_inLen, kRawBlock);
    if (m_form == Form::Lines) got = cutAtCtrlZ(m_in.data() + m_inLen, got, at);
    m_inLen += got;
    return got > 0;
}

// The file's first bytes s[0, n) decide how it reads; returns the byte-order mark's size.
std::size_t DecodedText::formFrom(const char* first, std::size_t n) {
    const auto* s = reinterpret_cast<const unsigned char*>(first);
    std::size_t skip = 0;
    if (n >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF) {
        m_form = Form::Lines;
        skip = 3;
    } else if (n >= 2 && s[0] == 0xFF && s[1] == 0xFE) {
        m_form = Form::Utf16Le;
        skip = 2;
    } else if (n >= 2 && s[0] == 0xFE && s[1] == 0xFF) {
        m_form = Form::Utf16Be;
        skip = 2;
    } else {
        m_form = Form::Lines;
    }
    return skip;
}

// The same for the file's first bytes in m_in, read on until there are enough of them.
void DecodedText::decideForm() {
    while (m_inLen - m_inPos < 3 && fillIn()) {
    }
    m_inPos += formFrom(m_in.data() + m_inPos, m_inLen - m_inPos);
    if (m_form == Form::Lines) {
        const std::uint64_t at = m_rawOffset - (m_inLen - m_inPos);
        m_inLen = m_inPos + cutAtCtrlZ(m_in.data() + m_inPos, m_inLen - m_inPos, at);
    }
}

std::size_t DecodedText::giveOut(char* into, std::size_t size) {
    const std::size_t n = std::min(size, m_out.size() - m_outPos);
    std::memcpy(into, m_out.data() + m_outPos, n);
    m_outPos += n;
    if (m_outPos == m_out.size()) {
        m_out.clear();
        m_outPos = 0;
    }
    return n;
}

std::size_t DecodedText::read(char* into, std::size_t size) {
    if (size == 0) return 0;
    for (;;) {
        if (m_outPos < m_out.size()) return giveOut(into, size);
        if (m_done) return 0;
        const std::size_t held = m_inLen - m_inPos;
        // What m_in holds is then only the start of a line's undecided part, which goes in
        // front of the new bytes.
        const bool settled = m_form == Form::Lines || (m_form == Form::Unknown && held == 0);
        const bool direct = settled && !m_legacyLine && !m_sourceEnded &&
                            held < DecodedText::kJudged && size >= held + kDirectRead &&
                            (held == 0 || !std::memchr(m_in.data() + m_inPos, '\n', held));
        if (!direct) {
            decodeSome();
            continue;
        }
        if (held) std::memcpy(into, m_in.data() + m_inPos, held);
        m_inPos = m_inLen = 0;
        std::uint64_t at = m_rawOffset;
        std::size_t got = readSource(into + held, size - held);
        if (m_form == Form::Unknown) {
            if (got < 3 && !m_sourceEnded) {
                stash(into, got);  // decideForm reads on
                continue;
            }
            const std::size_t skip = formFrom(into, got);
            if (m_form != Form::Lines) {
                stash(into + skip, got - skip);
                continue;
            }
            if (skip) std::memmove(into, into + skip, got - skip);
            got -= skip;
            at += skip;
        }
        got = cutAtCtrlZ(into + held, got, at);
        if (held + got == 0) {
            m_done = true;
            continue;
        }
        if (const std::size_t given = passLines(into, held + got)) return given;
    }
}

// p[0, size) starts in an undecided part of a line (at its start, or past its ASCII start)
// and m_in is empty: gives in place what is valid UTF-8 up to the last line end (or the
// input's end), and the start of the last line's undecided part, and keeps the rest in m_in.
std::size_t DecodedText::passLines(char* p, std::size_t size) {
    const char* const end = p + size;
    const char* const wide = firstNonAscii(p, size);
    const char* keep = end;
    if (wide < end) {
        const char* complete = end;  // the lines that are complete in view end here
        if (!m_sourceEnded) {
            const char* lf = findLastLineFeed(wide, static_cast<std::size_t>(end - wide));
            complete = lf ? lf + 1 : wide;
        }
        keep = complete;
        if (complete > wide) {
            const Utf8Prefix valid = utf8Prefix(wide, static_cast<std::size_t>(complete - wide));
            if (wide + valid.valid < complete) {
                // From the start of the line that is not UTF-8, the windows decide.
                const char* bad = wide + valid.valid;
                const char* lf = findLastLineFeed(p, static_cast<std::size_t>(bad - p));
                keep = lf ? lf + 1 : p;
            } else if (complete < end) {
                keep = firstNonAscii(complete, static_cast<std::size_t>(end - complete));
            }
        }
    }
    stash(keep, static_cast<std::size_t>(end - keep));
    if (keep == end && m_sourceEnded) m_done = true;
    return static_cast<std::size_t>(keep - p);
}

void DecodedText::decodeSome() {
    if (m_form == Form::Unknown) decideForm();
    if (m_form == Form::Lines)
        decodeLines();
    else
        decodeUtf16();
}

void DecodedText::put(char32_t c) {
    if (c < 0x80) {
        m_out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        const char b[2] = {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
        m_out.insert(m_out.end(), b, b + 2);
    } else if (c < 0x10000) {
        const char b[3] = {static_cast<char>(0xE0 | c >> 12),
                           static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                           static_cast<char>(0x80 | (c & 0x3F))};
        m_out.insert(m_out.end(), b, b + 3);
    } else {
        const char b[4] = {
            static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
            static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
        m_out.insert(m_out.end(), b, b + 4);
    }
}

namespace {

// Each byte of a legacy page as UTF-8: its bytes from the lowest up, then their count in the
// highest byte. A line of Czech text has a letter beyond ASCII every few bytes: one look-up
// and one store a byte, without a branch, keep its decoding near the speed of a copy.
struct Utf8Bytes {
    explicit Utf8Bytes(const char16_t* upper) {
        for (unsigned b = 0; b < 256; ++b) {
            const char16_t c = b < 0x80 ? static_cast<char16_t>(b) : upper[b - 0x80];
            std::uint32_t bytes;
            if (c < 0x80)
                bytes = c | 1u << 24;
            else if (c < 0x800)
                bytes = (0xC0u | c >> 6) | (0x80u | (c & 0x3F)) << 8 | 2u << 24;
            else
                bytes = (0xE0u | c >> 12) | (0x80u | (c >> 6 & 0x3F)) << 8 |
                        (0x80u | (c & 0x3F)) << 16 | 3u << 24;
            of[b] = bytes;
        }
    }
    std::uint32_t of[256];
};

const Utf8Bytes& utf8BytesOf(const char16_t* upper) {
    static const Utf8Bytes windows1250(upperHalf(FileEncoding::Windows1250));
    static const Utf8Bytes iso88592(upperHalf(FileEncoding::Iso88592));
    return upper == upperHalf(FileEncoding::Iso88592) ? iso88592 : windows1250;
}

}  // namespace

void DecodedText::putLegacy(const char* p, const char* end) {
    const Utf8Bytes& table = utf8BytesOf(m_page);
    // No character of either page takes more than three bytes in UTF-8; the store of each
    // writes four, the last of them overwritten by the next or cut off at the end.
    const std::size_t at = m_out.size();
    m_out.resize(at + 3 * static_cast<std::size_t>(end - p) + 1);
    char* o = m_out.data() + at;
    for (; p < end; ++p) {
        const std::uint32_t bytes = table.of[static_cast<unsigned char>(*p)];
        // Little and big endian alike: the bytes are laid down from the lowest.
        const unsigned char laid[4] = {static_cast<unsigned char>(bytes),
                                       static_cast<unsigned char>(bytes >> 8),
                                       static_cast<unsigned char>(bytes >> 16), 0};
        std::memcpy(o, laid, 4);
        o += bytes >> 24;
    }
    m_out.resize(static_cast<std::size_t>(o - m_out.data()));
}

// Decodes what m_in holds into m_out, reading more where a line's judgment needs it.
void DecodedText::decodeLines() {
    for (;;) {
        if (m_inPos == m_inLen) {
            // A direct read may take over from here.
            if (!m_out.empty()) return;
            if (m_sourceEnded || !fillIn()) {
                m_done = m_sourceEnded;
                return;
            }
        }
        if (m_out.size() >= kRawBlock) return;
        if (m_legacyLine) {
            char* p = m_in.data() + m_inPos;
            const std::size_t n = m_inLen - m_inPos;
            const void* lf = std::memchr(p, '\n', n);
            const char* lineEnd = lf ? static_cast<const char*>(lf) : p + n;
            putLegacy(p, lineEnd);
            m_inPos += static_cast<std::size_t>(lineEnd - p);
            if (lf) {
                m_out.push_back('\n');
                ++m_inPos;
                m_legacyLine = false;
            }
            continue;
        }
        // Whole valid lines in one piece, as the direct reads take them; the first line
        // that is not goes to its judgment.
        if (m_inPos < m_inLen) {
            char* p = m_in.data() + m_inPos;
            const std::size_t n = m_inLen - m_inPos;
            const char* const end = p + n;
            const char* const wide = firstNonAscii(p, n);
            const char* lf = findLastLineFeed(p, n);
            const char* complete = m_sourceEnded ? end : lf ? lf + 1 : p;
            const char* pass = complete;
            if (wide < complete) {
                const Utf8Prefix valid =
                    utf8Prefix(wide, static_cast<std::size_t>(complete - wide));
                if (wide + valid.valid < complete) {
                    const char* bad = wide + valid.valid;
                    const char* before = findLastLineFeed(p, static_cast<std::size_t>(bad - p));
                    pass = before ? before + 1 : p;
                }
            }
            m_out.insert(m_out.end(), p, const_cast<char*>(pass));
            m_inPos += static_cast<std::size_t>(pass - p);
            if (m_inPos == m_inLen) continue;
        }
        if (!judgeLine()) {
            // The line's judgment needs bytes that have not come yet.
            if (!fillIn()) {
                if (!m_sourceEnded) return;
            }
        }
    }
}

// Judges the line part at m_inPos (undecided, no LF before it in m_in): gives its ASCII
// start, then its first window as UTF-8 or turns the line to the legacy page. False when
// the window is not in view yet.
bool DecodedText::judgeLine() {
    char* const p = m_in.data() + m_inPos;
    const std::size_t n = m_inLen - m_inPos;
    const void* lf = std::memchr(p, '\n', n);
    const char* const lineEnd = lf ? static_cast<const char*>(lf) : p + n;
    const char* const wide = firstNonAscii(p, static_cast<std::size_t>(lineEnd - p));
    m_out.insert(m_out.end(), p, const_cast<char*>(wide));
    m_inPos += static_cast<std::size_t>(wide - p);
    const bool complete = lf || m_sourceEnded;
    const auto rest = static_cast<std::size_t>(lineEnd - wide);
    if (wide == lineEnd) {
        if (lf) {
            m_out.push_back('\n');
            ++m_inPos;
        }
        return complete;
    }
    const bool windowed = rest > kJudged || !complete;
    if (windowed && rest < kJudged) return false;
    const std::size_t judged = windowed ? kJudged : rest;
    const Utf8Prefix valid = utf8Prefix(wide, judged);
    if (valid.valid == judged || (windowed && valid.cut)) {
        m_out.insert(m_out.end(), wide, wide + valid.valid);
        m_inPos += valid.valid;
        if (!windowed && lf) {
            m_out.push_back('\n');
            ++m_inPos;
        }
    } else {
        m_legacyLine = true;
    }
    return true;
}

void DecodedText::decodeUtf16() {
    while (m_inLen - m_inPos < 2 && !m_sourceEnded) fillIn();
    const auto* s = reinterpret_cast<const unsigned char*>(m_in.data());
    const bool little = m_form == Form::Utf16Le;
    const std::uint64_t base = m_rawOffset - m_inLen;  // the file offset of m_in[0]
    std::size_t i = m_inPos;
    for (; i + 1 < m_inLen; i += 2) {
        const char16_t unit = little ? static_cast<char16_t>(s[i] | s[i + 1] << 8)
                                     : static_cast<char16_t>(s[i] << 8 | s[i + 1]);
        if (m_highSurrogate) {
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                put(0x10000 + ((char32_t{m_highSurrogate} - 0xD800) << 10) + (unit - 0xDC00));
                m_highSurrogate = 0;
                continue;
            }
            put(0xFFFD);
            m_highSurrogate = 0;
        }
        if (unit == static_cast<char16_t>(kCtrlZ) &&
            (m_atLineStart || (base + i) % kCtrlZBlock == 0)) {
            m_ctrlZ = m_done = true;
            m_inPos = m_inLen;
            return;
        }
        m_atLineStart = unit == '\n';
        if (unit >= 0xD800 && unit <= 0xDBFF)
            m_highSurrogate = unit;
        else
            put(unit >= 0xDC00 && unit <= 0xDFFF ? char32_t{0xFFFD} : char32_t{unit});
    }
    m_inPos = i;
    if (m_sourceEnded && m_inLen - m_inPos < 2) {
        if (m_highSurrogate) put(0xFFFD);
        if (m_inPos < m_inLen) put(0xFFFD);  // an odd last byte
        m_highSurrogate = 0;
        m_inPos = m_inLen;
        m_done = true;
    }
}

}  // namespace trawlet::search
