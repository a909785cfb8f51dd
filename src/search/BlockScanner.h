#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/ByteSource.h"
#include "search/FoldedFinder.h"
#include "search/HitSink.h"
#include "search/LiteralFinder.h"
#include "search/SearchHost.h"
#include "search/TurnClock.h"

namespace trawlet::search {

// Where a scan begins when it does not begin at the start of the file: the source gives the
// bytes from a line's start on. The read-ahead run redoes the rest of a file this way when
// the options changed at a turn after that file's reader had scanned it.
struct ScanStart {
    std::int64_t line = 1;     // the number of the source's first line
    std::uint64_t offset = 0;  // the file offset of the source's first byte
    bool textFolded = false;   // the held text was folded on an earlier line, and stays so
    bool countAll = false;     // count the LFs up to the input's end, not only up to a hit
    bool decoded = false;      // the source is DecodedText, which applies the Ctrl-Z rules
};

// Case and whole word, for a scan that keeps them for the whole file.
struct LineOptions {
    bool caseSensitive = false;
    bool wholeWord = false;
};

// How a scan ended: the LFs it read (all of them with ScanStart::countAll, else those up to
// the last block), and whether a Ctrl-Z ended the input before the source did.
struct ScanEnd {
    std::int64_t lineFeeds = 0;
    bool ctrlZ = false;
};

// The fast scan of one file: reads large blocks and treats a whole block at once (Ctrl-Z
// ends the input at a line start or at a 128-byte block start by file offset, CRs are
// dropped), searches the block for the text and builds line numbers and positions only
// around candidates. Its hits are exactly those of reading the file line by line and testing
// each line (LineReader, hitPosition). When the clock says a turn is due, the turn comes at
// the end of the current line, and the options are read again after it; inside a line
// longer than a block, turns come between the blocks too, for the stop flag (the options
// then wait for the turn at the line's end, so one line is scanned with one set of them).
// It never holds a whole line: a line longer than a block keeps only what a match across the
// block boundary needs. A hit far into the raw bytes is handed over with its context start
// (Hit::contextStart), found from the buffer and from the few line starts it noted
// before it let go of a block. One scanner is reused for every file of a run.
class BlockScanner {
public:
    explicit BlockScanner(std::size_t readSize = std::size_t{1} << 20);

    // Scans the source with `text` as the held search text, for the run: turns when the
    // clock says, the options read from the host at them. Returns at the end of the input,
    // after a turn when the host asks to stop, or when the sink says not to go on. Hits go to
    // the host's append, each once its line has been read to its end, or to appendWithText
    // with the line's first bytes when the host wants them. Throws what the source throws.
    ScanEnd scan(io::ByteSource& source, SearchHost& host, std::string_view file, std::string text,
                 TurnClock& clock, const ScanStart& start = {});
    // The same with options fixed for the whole file and no turn: a worker ahead of the run.
    ScanEnd scan(io::ByteSource& source, LineOptions options, HitSink& sink, std::string_view file,
                 std::string text, const ScanStart& start = {});

private:
    std::size_t m_readSize;
    std::vector<char> m_bytes;    // the carried tail of the current line, then new bytes
    std::vector<char> m_folded;   // the same bytes folded to lower case, where needed
    LiteralFinder m_finder;       // prepared for the last file's text; most runs keep one
    FoldedFinder m_foldedFinder;  // the same for a text whose letter case is ignored
    std::string m_lineText;       // a hit line's first bytes, only for a host that wants them
    std::vector<std::uint32_t> m_dropped;  // where the current buffer lost CRs
};

}  // namespace trawlet::search
