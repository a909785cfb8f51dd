#include "search/DecodedText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "search/LegacyLines.h"
#include "search/LineBytes.h"
#include "search/Utf8Check.h"

namespace trawlet::search {

namespace {

// The raw block the decoding reads when it cannot read into the caller's buffer.
constexpr std::size_t kRawBlock = std::size_t{256} << 10;
// Reads at least this large go straight into the caller's buffer.
constexpr std::size_t kDirectRead = 4096;

}  // namespace

DecodedText::DecodedText(io::ByteSource& source, FileEncoding encoding, std::uint64_t offset)
    : m_source(source), m_encoding(encoding), m_form(offset == 0 ? Form::Unknown : Form::Lines),
      m_rawOffset(offset) {}

io::ByteSource& textOf(io::ByteSource& raw, FileEncoding encoding,
                       std::optional<DecodedText>& holder, std::uint64_t offset) {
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
    const std::size_t n = std::min(size, m_outLen - m_outPos);
    std::memcpy(into, m_out.get() + m_outPos, n);
    m_outPos += n;
    if (m_outPos == m_outLen) m_outPos = m_outLen = 0;
    return n;
}

std::size_t DecodedText::read(char* into, std::size_t size) {
    if (size == 0) return 0;
    // A legacy line decodes straight into the caller's buffer, and so do the lines after it
    // while they are legacy or ASCII.
    const bool legacyToCaller = size >= kDirectRead;
    const auto legacyFollows = [&](std::size_t room) {
        return legacyToCaller && m_legacyRun && m_inPos < m_inLen && room >= kDirectRead;
    };
    for (;;) {
        if (m_outPos < m_outLen) {
            const std::size_t given = giveOut(into, size);
            return legacyFollows(size - given) ? given + decodeLegacy(into + given, size - given)
                                               : given;
        }
        if (m_done) return 0;
        if (legacyFollows(size)) {
            if (const std::size_t given = decodeLegacy(into, size)) return given;
            continue;
        }
        const std::size_t held = m_inLen - m_inPos;
        // What m_in holds is then only the start of a line's undecided part, which goes in
        // front of the new bytes.
        const bool settled = m_form == Form::Lines || (m_form == Form::Unknown && held == 0);
        // Not in a run of legacy lines: its raw bytes would only be moved again.
        const bool direct = settled && !m_legacyRun && !m_sourceEnded &&
                            held < DecodedText::kJudged && size >= held + kDirectRead &&
                            (held == 0 || !std::memchr(m_in.data() + m_inPos, '\n', held));
        if (!direct) {
            decodeSome(legacyToCaller);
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
                // From the start of the line that is not UTF-8, the windows decide; a line
                // that is one window is the legacy page's from its start.
                const char* bad = wide + valid.valid;
                const char* lf = findLastLineFeed(p, static_cast<std::size_t>(bad - p));
                keep = lf ? lf + 1 : p;
                const void* badEnd =
                    std::memchr(bad, '\n', static_cast<std::size_t>(complete - bad));
                const char* lineEnd = badEnd ? static_cast<const char*>(badEnd) : complete;
                const char* lineWide = firstNonAscii(keep, static_cast<std::size_t>(bad - keep));
                if (static_cast<std::size_t>(lineEnd - lineWide) <= kJudged)
                    m_legacyLine = m_legacyRun = true;
            } else if (complete < end) {
                keep = firstNonAscii(complete, static_cast<std::size_t>(end - complete));
            }
        }
    }
    stash(keep, static_cast<std::size_t>(end - keep));
    if (keep == end && m_sourceEnded) m_done = true;
    return static_cast<std::size_t>(keep - p);
}

void DecodedText::decodeSome(bool legacyToCaller) {
    if (m_form == Form::Unknown) decideForm();
    if (m_form == Form::Lines)
        decodeLines(legacyToCaller);
    else
        decodeUtf16();
}

// Room for `size` more bytes behind those m_out holds.
char* DecodedText::outRoom(std::size_t size) {
    // Grown, never shrunk, and never cleared: most files use a few bytes of it, or none.
    if (m_outSize < m_outLen + size) {
        const std::size_t grown = std::max(m_outLen + size, 2 * m_outSize);
        std::unique_ptr<char[]> bigger(new char[grown]);
        if (m_outLen) std::memcpy(bigger.get(), m_out.get(), m_outLen);
        m_out = std::move(bigger);
        m_outSize = grown;
    }
    return m_out.get() + m_outLen;
}

void DecodedText::putOut(const char* p, const char* end) {
    const auto size = static_cast<std::size_t>(end - p);
    if (size == 0) return;
    std::memcpy(outRoom(size), p, size);
    m_outLen += size;
}

void DecodedText::put(char32_t c) {
    char b[4];
    int n;
    if (c < 0x80) {
        b[0] = static_cast<char>(c);
        n = 1;
    } else if (c < 0x800) {
        b[0] = static_cast<char>(0xC0 | c >> 6);
        b[1] = static_cast<char>(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        b[0] = static_cast<char>(0xE0 | c >> 12);
        b[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        b[2] = static_cast<char>(0x80 | (c & 0x3F));
        n = 3;
    } else {
        b[0] = static_cast<char>(0xF0 | c >> 18);
        b[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
        b[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        b[3] = static_cast<char>(0x80 | (c & 0x3F));
        n = 4;
    }
    putOut(b, b + n);
}

// Decodes what m_in holds from m_inPos into out[0, room) (room > kLegacySlack), as long as
// the lines are legacy or ASCII (decodeLegacyLines); the run ends at a line to be judged
// whole. Returns the bytes written.
std::size_t DecodedText::decodeLegacy(char* out, std::size_t room) {
    const char* const end = m_in.data() + m_inLen;
    const char* const last = out + room - kLegacySlack;
    const LegacyLines at = decodeLegacyLines({m_in.data() + m_inPos, out, m_legacyLine}, end, last,
                                             m_sourceEnded, m_encoding);
    m_inPos = static_cast<std::size_t>(at.in - m_in.data());
    m_legacyLine = at.inLegacyLine;
    m_legacyRun = at.inLegacyLine || at.in == end || at.out > last;
    if (m_inPos == m_inLen && m_sourceEnded) m_done = true;
    return static_cast<std::size_t>(at.out - out);
}

// Decodes what m_in holds into m_out, reading more where a line's judgment needs it. With
// `legacyToCaller`, returns before decoding a legacy line, for the caller to take it
// straight.
void DecodedText::decodeLines(bool legacyToCaller) {
    for (;;) {
        if (m_inPos == m_inLen) {
            // A direct read may take over from here.
            if (m_outLen) return;
            if (m_sourceEnded || !fillIn()) {
                m_done = m_sourceEnded;
                return;
            }
        }
        if (m_outLen >= kRawBlock) return;
        if (m_legacyRun) {
            if (legacyToCaller) return;
            char* o = outRoom(kRawBlock + kLegacySlack);
            m_outLen += decodeLegacy(o, kRawBlock + kLegacySlack);
            if (m_legacyRun) continue;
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
            putOut(p, pass);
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
    putOut(p, wide);
    m_inPos += static_cast<std::size_t>(wide - p);
    const bool complete = lf || m_sourceEnded;
    const auto rest = static_cast<std::size_t>(lineEnd - wide);
    if (wide == lineEnd) {
        if (lf) {
            putOut(lineEnd, lineEnd + 1);
            ++m_inPos;
        }
        return complete;
    }
    const bool windowed = rest > kJudged || !complete;
    if (windowed && rest < kJudged) return false;
    const std::size_t judged = windowed ? kJudged : rest;
    const Utf8Prefix valid = utf8Prefix(wide, judged);
    if (valid.valid == judged || (windowed && valid.cut)) {
        putOut(wide, wide + valid.valid);
        m_inPos += valid.valid;
        if (!windowed && lf) {
            putOut(lineEnd, lineEnd + 1);
            ++m_inPos;
        }
    } else {
        m_legacyLine = m_legacyRun = true;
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
