#include "search/BlockScanner.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#include "platform/Utf8Cut.h"
#include "platform/win32.h"
#include "search/FoldedCopy.h"
#include "search/FoldedFinder.h"
#include "search/LineBytes.h"
#include "search/LiteralFinder.h"
#include "search/VectorSearch.h"

namespace trawlet::search {

namespace {

constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
constexpr std::size_t kNone = static_cast<std::size_t>(-2);
// The bytes a block keeps in front of the first place it has not looked at: one for the
// space the whole-word rule looks for there, three to find where a character begins.
constexpr std::int64_t kLookBack = 3;

// Drops every CR of p[0, size); returns the new size. Where `dropped` is given, it gets for
// every CR the index, counted from `base`, of the byte that now stands where the CR stood.
std::size_t dropCarriageReturns(char* p, std::size_t size, std::vector<std::uint32_t>* dropped,
                                std::size_t base) {
    char* cr = static_cast<char*>(std::memchr(p, '\r', size));
    if (!cr) return size;
    char* out = cr;
    const char* in = cr + 1;
    const char* end = p + size;
    if (dropped) dropped->push_back(static_cast<std::uint32_t>(base + (out - p)));
    while (in < end) {
        const char* next = static_cast<const char*>(std::memchr(in, '\r', end - in));
        const char* stop = next ? next : end;
        std::memmove(out, in, stop - in);
        out += stop - in;
        in = stop + 1;
        if (next && dropped) dropped->push_back(static_cast<std::uint32_t>(base + (out - p)));
    }
    return out - p;
}

// The inputs of a scan whose options are fixed: without a clock that comes due it is given
// no turn, so nothing asks for one nor for the stop flag.
class FixedInputs final : public LineInputs, public SearchTurns {
public:
    explicit FixedInputs(LineOptions options) : m_options(options) {}
    bool caseSensitive() override { return m_options.caseSensitive; }
    bool wholeWord() override { return m_options.wholeWord; }
    bool stopRequested() override { return false; }
    void turn() override {}
    void setStatus(std::string_view) override {}

private:
    const LineOptions m_options;
};

// Shared by every thread: a clock that never comes due keeps no state.
TurnClock& noTurns() {
    static TurnClock never(TurnClock::kNever);
    return never;
}

// One file's scan. Indices are into the scanner's buffers; "logical" offsets count the
// bytes of the input after the end-of-input cut and without CRs, from the file's start.
class FileScan {
public:
    FileScan(io::ByteSource& source, LineInputs& inputs, SearchTurns& turns, HitSink& sink,
             std::string_view file, std::string text, TurnClock& clock, std::vector<char>& bytes,
             std::vector<char>& folded, LiteralFinder& finder, FoldedFinder& foldedFinder,
             std::string& lineText, std::vector<std::uint32_t>& dropped, std::size_t readSize,
             const ScanStart& start)
        : m_source(source), m_inputs(inputs), m_turns(turns), m_sink(sink), m_file(file),
          m_text(std::move(text)), m_clock(clock), m_bytes(bytes), m_folded(folded),
          m_finder(finder), m_foldedFinder(foldedFinder), m_lineText(lineText),
          m_readSize(readSize), m_wantText(sink.wantsLineText()),
          m_wantContext(sink.wantsContextStarts() && !start.decoded),
          m_textFolded(start.textFolded), m_lineNo(start.line), m_rawOffset(start.offset),
          m_countAll(start.countAll), m_decoded(start.decoded), m_dropped(dropped),
          m_bufRaw(start.offset) {
        m_dropped.clear();
        m_starts[slot(start.line)] = {start.line, start.offset};
    }

    ScanEnd run() {
        applyOptions();
        for (;;) {
            std::size_t carryFrom = 0;
            std::size_t resume = 0;
            if (m_filled) {
                if (m_final) {
                    recordPendingHit(m_size);  // the input's end ends its last line
                    if (!m_goOn) return {m_lineNo - m_start, false};
                    return {m_lineNo - m_start, m_endedByCtrlZ};
                }
                if (m_wantText) keepLineText(m_size);
                planCarry(carryFrom, resume);
            }
            refill(carryFrom);
            m_pos = resume;
            if (!processBuffer() || !m_goOn) return {m_lineNo - m_start, false};
            if (!m_turnPending) m_turnPending = m_clock.due();
            // A line of gigabytes must not keep the window waiting for its end: the turn
            // comes between the blocks as well, and is still owed at the line's end.
            if (m_turnPending && !m_final && m_clock.due() && !takeTurnInLine())
                return {m_lineNo - m_start, false};
        }
    }

private:
    void applyOptions() {
        m_foldLine = !m_inputs.caseSensitive();
        m_wholeWord = m_inputs.wholeWord();
        if (m_foldLine && !m_textFolded) {
            platform::CharLowerBuffA(m_text.data(), static_cast<DWORD>(m_text.size()));
            m_textFolded = true;
        }
        std::string_view candidate =
            m_wholeWord && m_text.empty() ? std::string_view("  ") : std::string_view(m_text);
        // Lines never hold an LF, so such a text is found nowhere.
        if (candidate.find('\n') != std::string_view::npos) candidate = {};
        m_candidateSize = candidate.size();
        // Where case is ignored the raw bytes are searched for the case variants of the
        // text, and only the places found are folded; the block is folded whole where that
        // cannot be done (no vector loops, no character to key on, too many near misses).
        if (m_foldLine && candidate != m_foldedFinder.text()) m_foldedFinder.reset(candidate);
        m_foldBlock = m_foldLine && (m_foldedGaveUp || !vectorSearch() || !m_foldedFinder.keyed());
        if (!m_foldLine || m_foldBlock) {
            if (candidate != m_finder.needle()) m_finder.reset(candidate);
        }
        // The folded copy is made only where it is searched: sized when that first comes.
        if (m_foldBlock && m_folded.size() < m_bytes.size()) m_folded.resize(m_bytes.size());
    }

    bool searchesVariants() const { return m_foldLine && !m_foldBlock; }

    std::int64_t lineStartIndex() const { return m_lineStart - m_bufLogical; }

    // What of the current line the next block still needs: nothing when its hit is
    // recorded, else the bytes from just before the first unexamined candidate (the
    // leading-space test looks one byte back), and never bytes of an earlier line.
    void planCarry(std::size_t& carryFrom, std::size_t& resume) {
        if (m_skipLine) {
            carryFrom = m_size;
            resume = 0;
            return;
        }
        const auto lineStart = lineStartIndex();
        const auto end = static_cast<std::int64_t>(m_scanEnd);
        const std::int64_t first =
            std::max(lineStart, end - static_cast<std::int64_t>(m_candidateSize));
        std::int64_t from = std::max(lineStart, first - kLookBack);
        from = std::clamp<std::int64_t>(from, 0, end);
        if (lineStart < from) rememberLineStart();
        carryFrom = static_cast<std::size_t>(from);
        resume = static_cast<std::size_t>(std::max<std::int64_t>(first, from) - from);
    }

    // Whether the current line begins with the text (where the whole-word rule wants no
    // space in front of it), decided while the line's first bytes are still in the buffer
    // and kept for the rest of the line.
    void rememberLineStart() {
        if (m_startsWithText >= 0 || lineStartIndex() < 0) return;
        const auto start = static_cast<std::size_t>(lineStartIndex());
        if (m_text.empty() || start + m_text.size() > m_scanEnd)
            m_startsWithText = 0;
        else if (searchesVariants())
            m_startsWithText = m_foldedFinder.matchesAt(m_bytes.data(), m_bytes.data() + start,
                                                        m_bytes.data() + m_scanEnd);
        else
            m_startsWithText = std::memcmp(data() + start, m_text.data(), m_text.size()) == 0;
    }
    bool lineStartsWithText() {
        rememberLineStart();
        return m_startsWithText > 0;
    }

    const char* data() const { return m_foldBlock ? m_folded.data() : m_bytes.data(); }

    void refill(std::size_t carryFrom) {
        if (m_wantContext) carryRawMap(carryFrom);
        const std::size_t carry = m_size - carryFrom;
        if (carry) std::memmove(m_bytes.data(), m_bytes.data() + carryFrom, carry);
        if (m_foldLo <= carryFrom && carryFrom < m_foldHi) {
            std::memmove(m_folded.data(), m_folded.data() + carryFrom, m_foldHi - carryFrom);
            m_foldLo = 0;
            m_foldHi -= carryFrom;
        } else {
            m_foldLo = m_foldHi = 0;
        }
        m_bufLogical += static_cast<std::int64_t>(carryFrom);
        m_lineEnd = kUnknown;
        const std::size_t need = carry + m_readSize;
        if (m_bytes.size() < need) m_bytes.resize(need);
        if (m_foldBlock && m_folded.size() < need) m_folded.resize(need);

        if (!m_inputEnded) m_sink.reached(LineNumber(m_lineNo));
        std::size_t got = m_inputEnded ? 0 : m_source.read(m_bytes.data() + carry, m_readSize);
        m_filled = true;
        if (got == 0) {
            m_inputEnded = true;
        } else {
            char* fresh = m_bytes.data() + carry;
            // Most blocks hold neither byte, and one pass tells.
            const char* special = findCarriageReturnOrCtrlZ(fresh, got);
            const std::size_t clean = special ? special - fresh : got;
            // Ctrl-Z ends the input at a line start or at a 128-byte block start.
            if (clean < got && !m_decoded) {
                const std::size_t end =
                    clean + inputEnd(fresh + clean, got - clean, m_rawOffset + clean,
                                     clean ? fresh[clean - 1] == '\n' : m_rawAfterLineFeed);
                if (end < got) {
                    got = end;
                    m_inputEnded = m_endedByCtrlZ = true;
                }
            }
            m_rawOffset += got;
            if (got) m_rawAfterLineFeed = fresh[got - 1] == '\n';
            if (clean < got)
                got = clean + dropCarriageReturns(fresh + clean, got - clean,
                                                  m_wantContext ? &m_dropped : nullptr,
                                                  carry + clean);
            // Knowing the end now spares a round, and the line count of the last block.
            if (m_source.ended()) m_inputEnded = true;
        }
        m_size = carry + got;
        m_final = m_inputEnded;
        // Folding decodes UTF-8, so what is scanned must not end inside a character.
        m_scanEnd = m_final ? m_size : platform::utf8Cut({m_bytes.data(), m_size}, m_size);
    }

    void ensureFolded(std::size_t from) {
        if (!(m_foldLo <= from && from <= m_foldHi)) m_foldLo = m_foldHi = from;
        if (m_foldHi >= m_scanEnd) return;
        // A fold that starts afresh starts where a character does, as the line's fold does.
        if (m_foldLo == m_foldHi)
            m_foldLo = m_foldHi = static_cast<std::size_t>(
                characterStart(m_bytes.data(), m_bytes.data() + m_foldHi) - m_bytes.data());
        if (m_folded.size() < m_bytes.size()) m_folded.resize(m_bytes.size());
        foldedCopy(m_folded.data() + m_foldHi, m_bytes.data() + m_foldHi, m_scanEnd - m_foldHi);
        m_foldHi = m_scanEnd;
    }

    // A hit is recorded once its line has been read to its end, as reading line by line
    // does: a read that fails inside the line ends the scan without it. The line's bytes end
    // at index lineEnd. Once the sink has said not to go on, it is given nothing more: the
    // scan ends with the block.
    void recordPendingHit(std::size_t lineEnd) {
        if (m_pendingPosition == 0 || !m_goOn) return;
        const Hit hit{m_file, LineNumber(m_pendingLine), BytePosition(m_pendingPosition),
                      m_pendingContext};
        if (m_wantText) {
            keepLineText(lineEnd);
            m_goOn = m_sink.appendWithText(hit, m_lineText);
        } else {
            m_goOn = m_sink.append(hit);
        }
        m_pendingPosition = 0;
    }

    // For a host that shows hit lines: the current line's first bytes, up to the limit,
    // collected up to index end. A line longer than a block keeps only a tail in the buffer,
    // so this runs before every refill as well: whatever the buffer lets go of the line's
    // first bytes is kept here first. Whether the line is a hit may be known only later.
    void keepLineText(std::size_t end) {
        if (m_lineTextStart != m_lineStart) {
            m_lineText.clear();
            m_lineTextStart = m_lineStart;
        }
        if (m_lineText.size() >= kLineTextLimit) return;
        // Every byte before this one is kept already, so it is still in the buffer.
        const auto from = static_cast<std::size_t>(
            m_lineStart + static_cast<std::int64_t>(m_lineText.size()) - m_bufLogical);
        const std::size_t to = std::min(end, from + (kLineTextLimit - m_lineText.size()));
        if (from < to) m_lineText.append(m_bytes.data() + from, to - from);
    }

    void startLine(std::size_t at) {
        recordPendingHit(at - 1);  // at is just past the line's LF
        ++m_lineNo;
        m_lineStart = m_bufLogical + static_cast<std::int64_t>(at);
        m_startsWithText = -1;
        m_skipLine = false;
        m_lineEnd = kUnknown;
        m_pos = at;
    }

    void countLines(std::size_t from, std::size_t to) {
        const std::int64_t count = countLineFeeds(m_bytes.data() + from, to - from);
        if (count == 0) return;
        const char* last = findLastLineFeed(m_bytes.data() + from, to - from);
        m_lineNo += count;
        m_lineStart = m_bufLogical + (last - m_bytes.data()) + 1;
        m_startsWithText = -1;
        m_lineEnd = kUnknown;
    }

    // The raw file offset just after the byte at index `at - 1` of m_bytes: the buffer's own
    // offset, the index, and every CR dropped before that byte. CRs dropped between it and
    // the byte at `at` are not counted: a line that begins with CRs begins at the first.
    std::uint64_t rawOf(std::size_t at) const {
        // Hits come in order, and so do their lines: most look-ups go on from the last.
        if (m_droppedBefore > 0 && m_dropped[m_droppedBefore - 1] >= at)
            m_droppedBefore = static_cast<std::size_t>(
                std::lower_bound(m_dropped.begin(), m_dropped.end(), at) - m_dropped.begin());
        while (m_droppedBefore < m_dropped.size() && m_dropped[m_droppedBefore] < at)
            ++m_droppedBefore;
        return m_bufRaw + at + m_droppedBefore;
    }

    // Walks back from the current line's start over at most `back` line ends in the buffer;
    // `visit(line, index)` gets every line start met, the current line's first (none when
    // that line began before the buffer).
    template <typename Visit>
    void walkBack(std::int64_t back, Visit&& visit) const {
        std::int64_t at = lineStartIndex();
        if (at < 0) return;
        std::int64_t line = m_lineNo;
        visit(line, static_cast<std::size_t>(at));
        for (; back > 0 && at > 0; --back) {
            const char* lf = findLastLineFeed(m_bytes.data(), static_cast<std::size_t>(at - 1));
            if (!lf) break;
            at = lf - m_bytes.data() + 1;
            visit(--line, static_cast<std::size_t>(at));
        }
    }

    // Before the buffer lets go of its first carryFrom bytes: the starts of the current line
    // and of the three before it are noted while they are at hand, and the map from indices
    // to raw offsets moves on with the bytes that stay.
    void carryRawMap(std::size_t carryFrom) {
        if (m_filled)
            walkBack(kContextLines, [&](std::int64_t line, std::size_t at) {
                m_starts[slot(line)] = {line, rawOf(at)};
            });
        m_bufRaw = rawOf(carryFrom);
        const auto kept = std::lower_bound(m_dropped.begin(), m_dropped.end(), carryFrom);
        m_dropped.erase(m_dropped.begin(), kept);
        for (std::uint32_t& at : m_dropped) at -= static_cast<std::uint32_t>(carryFrom);
        m_droppedBefore = 0;
    }

    // The raw offset at which line max(m_lineNo - 3, 1) begins: in the buffer, else among the
    // starts noted; 0 where the line began before the scan did (a piece, a scan redone from
    // a line on), and for a scan from the file's start 0 is line 1's offset anyway.
    std::uint64_t contextStart() const {
        const std::int64_t target = m_lineNo - kContextLines;
        if (target < m_start) return 0;
        std::uint64_t found = 0;
        bool inBuffer = false;
        walkBack(m_lineNo - target, [&](std::int64_t line, std::size_t at) {
            if (line == target) {
                found = rawOf(at);
                inBuffer = true;
            }
        });
        if (inBuffer) return found;
        const Start& noted = m_starts[slot(target)];
        return noted.line == target ? noted.raw : 0;
    }

    // A turn between two lines; false when the host then asks to stop.
    bool takeTurn() {
        m_turns.turn();
        m_clock.reset();
        m_turnPending = false;
        if (m_inputs.stopRequested()) return false;
        applyOptions();
        if (m_foldBlock) ensureFolded(m_pos);
        return true;
    }

    // A turn inside a line; false when the host then asks to stop, the line's hit unrecorded.
    // The options stay as they are until the turn owed at the line's end reads them, so
    // that what the line holds is decided by one set of options.
    bool takeTurnInLine() {
        m_turns.turn();
        m_clock.reset();
        return !m_inputs.stopRequested();
    }

    // The candidate at index at holds the candidate text; true when it is this line's hit,
    // which is then recorded at the line's end.
    bool evaluate(const char* d, std::size_t at) {
        const std::int64_t logical = m_bufLogical + static_cast<std::int64_t>(at);
        std::int64_t position = logical - m_lineStart + 1;
        if (m_wholeWord && !m_text.empty()) {
            const std::size_t after = at + m_text.size();
            if (after >= m_scanEnd || d[after] != ' ') return false;
            if (!lineStartsWithText()) {
                if (logical - 1 < m_lineStart || at == 0 || d[at - 1] != ' ') return false;
                position -= 1;  // the leading space's position
            }
        }
        m_pendingPosition = position;
        m_pendingLine = m_lineNo;
        m_pendingContext = 0;
        if (m_wantContext && m_rawOffset >= kContextFrom) {
            const std::uint64_t context = contextStart();
            if (context >= kContextFrom) m_pendingContext = context;
        }
        return true;
    }

    // The first place in [m_pos, limit) that holds the candidate text, in data().
    const char* findCandidate(std::size_t limit) {
        if (searchesVariants()) {
            bool gaveUp = false;
            const char* b = m_bytes.data();
            const char* hit = m_foldedFinder.find(b, b + m_pos, b + limit, b + m_scanEnd, gaveUp);
            if (!gaveUp) return hit;
            // The rest of the file is folded as it is read, and searched there.
            m_foldedGaveUp = true;
            applyOptions();
            ensureFolded(m_pos);
        }
        return m_finder.find(data() + m_pos, limit - m_pos);
    }

    // Scans m_bytes[m_pos, m_scanEnd); false when a turn saw the stop flag.
    bool processBuffer() {
        if (m_foldBlock && !m_skipLine) ensureFolded(m_pos);
        for (;;) {
            if (m_skipLine) {
                const void* lf = std::memchr(m_bytes.data() + m_pos, '\n', m_scanEnd - m_pos);
                if (!lf) {
                    m_pos = m_scanEnd;
                    return true;
                }
                startLine(static_cast<const char*>(lf) - m_bytes.data() + 1);
                if (m_turnPending && !takeTurn()) return false;
                if (m_foldBlock) ensureFolded(m_pos);
                continue;
            }
            const char* d = data();
            // A due turn waits for the end of the current line.
            std::size_t regionEnd = m_scanEnd;
            bool bounded = false;
            if (m_turnPending) {
                if (m_lineEnd == kUnknown) {
                    const void* lf = std::memchr(d + m_pos, '\n', m_scanEnd - m_pos);
                    m_lineEnd =
                        lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - d) : kNone;
                }
                if (m_lineEnd != kNone) {
                    regionEnd = m_lineEnd;
                    bounded = true;
                }
            }
            // Inside a block, a candidate needs the byte after it to be decided.
            std::size_t limit = regionEnd;
            if (!m_final && !bounded) limit = regionEnd > 0 ? regionEnd - 1 : 0;
            const char* hit = limit <= m_pos ? nullptr : findCandidate(limit);
            d = data();
            if (!hit) {
                if (bounded) {
                    startLine(regionEnd + 1);
                    if (!takeTurn()) return false;
                    continue;
                }
                // After the last block no line number is needed any more.
                if (!m_final || m_countAll) countLines(m_pos, m_scanEnd);
                m_pos = m_scanEnd;
                return true;
            }
            const std::size_t at = hit - d;
            countLines(m_pos, at);
            if (evaluate(d, at)) {
                m_skipLine = true;
                if (!m_turnPending) m_turnPending = m_clock.due();
            }
            m_pos = at + 1;
        }
    }

    io::ByteSource& m_source;
    LineInputs& m_inputs;
    SearchTurns& m_turns;
    HitSink& m_sink;
    std::string_view m_file;
    std::string m_text;
    TurnClock& m_clock;
    std::vector<char>& m_bytes;
    std::vector<char>& m_folded;
    LiteralFinder& m_finder;       // the candidate text: the search text, or two spaces
    FoldedFinder& m_foldedFinder;  // the same where case is ignored and the raw bytes searched
    std::string& m_lineText;       // the current line's first bytes, for a host that wants them
    std::size_t m_readSize;
    bool m_wantText;
    bool m_wantContext;                 // the raw bytes are read, and the host keeps context starts
    std::int64_t m_lineTextStart = -1;  // the logical start of the line m_lineText holds

    bool m_textFolded = false;
    bool m_foldLine = false;      // case is ignored
    bool m_foldBlock = false;     // ... and the block is folded for the search
    bool m_foldedGaveUp = false;  // the variants' search met too many near misses in this file
    bool m_wholeWord = false;
    std::size_t m_candidateSize = 0;

    std::size_t m_size = 0;     // valid bytes in m_bytes
    std::size_t m_scanEnd = 0;  // bytes before this are final (a split character waits)
    std::size_t m_pos = 0;
    std::size_t m_foldLo = 0, m_foldHi = 0;  // the range whose folded form is in m_folded
    std::size_t m_lineEnd = kUnknown;        // the current line's LF, once looked for
    bool m_filled = false;
    bool m_final = false;
    bool m_inputEnded = false;

    std::int64_t m_bufLogical = 0;
    std::int64_t m_lineStart = 0;
    std::int64_t m_lineNo = 1;
    int m_startsWithText = -1;
    bool m_skipLine = false;             // the current line has its hit; only its end matters
    std::int64_t m_pendingPosition = 0;  // that hit, until the line's end is read
    std::int64_t m_pendingLine = 0;
    bool m_turnPending = false;
    bool m_goOn = true;  // the sink has not said to end the scan

    std::uint64_t m_rawOffset = 0;
    bool m_rawAfterLineFeed = true;
    bool m_endedByCtrlZ = false;
    const bool m_countAll;
    const bool m_decoded;
    const std::int64_t m_start = m_lineNo;

    // Raw offsets, for the context start of a hit (the raw bytes only): m_bytes[0]'s, and
    // the indices where CRs were dropped (m_dropped); line starts noted as blocks went, each
    // kept in the slot of its line number.
    static constexpr std::int64_t kContextLines = 3;
    struct Start {
        std::int64_t line = -1;
        std::uint64_t raw = 0;
    };
    static std::size_t slot(std::int64_t line) { return static_cast<std::size_t>(line) & 3; }
    std::vector<std::uint32_t>& m_dropped;
    mutable std::size_t m_droppedBefore = 0;  // entries below the last index looked up
    std::uint64_t m_bufRaw;
    std::array<Start, 4> m_starts{};
    std::uint64_t m_pendingContext = 0;
};

}  // namespace

BlockScanner::BlockScanner(std::size_t readSize) : m_readSize(std::max<std::size_t>(readSize, 1)) {}

ScanEnd BlockScanner::scan(io::ByteSource& source, SearchHost& host, std::string_view file,
                           std::string text, TurnClock& clock, const ScanStart& start) {
    return FileScan(source, host, host, host, file, std::move(text), clock, m_bytes, m_folded,
                    m_finder, m_foldedFinder, m_lineText, m_dropped, m_readSize, start)
        .run();
}

ScanEnd BlockScanner::scan(io::ByteSource& source, LineOptions options, HitSink& sink,
                           std::string_view file, std::string text, const ScanStart& start) {
    FixedInputs inputs(options);
    return FileScan(source, inputs, inputs, sink, file, std::move(text), noTurns(), m_bytes,
                    m_folded, m_finder, m_foldedFinder, m_lineText, m_dropped, m_readSize, start)
        .run();
}

}  // namespace trawlet::search
