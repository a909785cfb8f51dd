#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/ByteSource.h"
#include "search/LiteralFinder.h"
#include "search/SearchHost.h"

namespace trawlet::search {

// Decides when the event loop is due a turn: the search gives one only when this much
// time has passed since the last, except with a zero interval, where every point gets one.
class TurnClock {
public:
    explicit TurnClock(std::chrono::nanoseconds interval)
        : m_interval(interval), m_last(std::chrono::steady_clock::now()) {}
    virtual ~TurnClock() = default;
    bool everyPoint() const { return m_interval.count() <= 0; }
    // The longest interval means never: no clock is read for a host without an event loop.
    virtual bool due() {
        if (m_interval == std::chrono::nanoseconds::max()) return false;
        return std::chrono::steady_clock::now() - m_last >= m_interval;
    }
    virtual void reset() {
        if (m_interval == std::chrono::nanoseconds::max()) return;
        m_last = std::chrono::steady_clock::now();
    }

private:
    std::chrono::nanoseconds m_interval;
    std::chrono::steady_clock::time_point m_last;
};

// Where a scan begins when it does not begin at the start of the file: the source gives the
// bytes from a line's start on. The read-ahead run redoes the rest of a file this way when
// the options changed at a turn after that file's reader had scanned it.
struct ScanStart {
    std::int64_t line = 1;     // the number of the source's first line
    std::uint64_t offset = 0;  // the file offset of the source's first byte
    bool textFolded = false;   // the held text was folded on an earlier line, and stays so
};

// The fast scan of one file: reads large blocks, applies the line reader's rules to a whole
// block at once (Ctrl-Z by file offset, CRs dropped), searches the block for the text and
// builds line numbers and positions only around candidates. Its hits are those of the
// line-by-line rules; turns fall between lines, and the options are read after each turn.
// It never holds a whole line: a line longer than a block keeps only what a match across
// the block boundary needs. One scanner is reused for every file of a run.
class BlockScanner {
public:
    explicit BlockScanner(std::size_t readSize = std::size_t{1} << 20);

    // Scans the source with `text` as the held search text. Returns at the end of the
    // input, or after a turn when the host asks to stop. Hits go to host.addResult(file, ...),
    // each once its line has been read to its end. Throws what the source throws.
    void scan(ByteSource& source, SearchHost& host, std::string_view file, std::string text,
              TurnClock& clock, const ScanStart& start = {});

private:
    std::size_t m_readSize;
    std::vector<char> m_bytes;   // the carried tail of the current line, then new bytes
    std::vector<char> m_folded;  // the same bytes folded to lower case, where needed
    LiteralFinder m_finder;      // prepared for the last file's text; most runs keep one
};

}  // namespace trawlet::search
