#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "io/ByteSource.h"

namespace trawlet::search {

// Cuts the bytes of one file into numbered lines by the search's rules (LF ends a line, a CR
// before the LF belongs to the line end, every other CR is dropped, Ctrl-Z ends the input at
// a line start or at a 128-byte block start while a line is collected, nothing decoded).
// The search's line-by-line scan and the preview both read files through it, so their line
// numbers agree. Reads the source from its first byte, in large blocks; holds one block and
// what it keeps of the current line. Does not own the source: its owner closes it.
class LineReader {
public:
    explicit LineReader(io::ByteSource& source);
    // Reads a source whose first byte is `offset` bytes into the input, where a line begins:
    // the Ctrl-Z block rule still counts from the input's first byte, so the lines are those
    // that reading the input from its start gives from that line on (the preview resumes at
    // a line start it has passed before).
    LineReader(io::ByteSource& source, std::uint64_t offset);
    // Reads decoded text (DecodedText), which has applied the Ctrl-Z rules itself: no
    // Ctrl-Z ends its lines here, whatever its offset.
    struct Decoded {};
    LineReader(io::ByteSource& source, Decoded);
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // True when no further line follows. Throws EInOutError.
    bool atEnd();
    // The next line's bytes, valid until the next call. Throws EInOutError.
    std::string_view readLine() { return readLine(std::numeric_limits<std::size_t>::max()); }
    // The first `keep` bytes of the next line at most; the rest of the line is consumed
    // without being kept, so a line of any length costs no more memory than `keep`.
    std::string_view readLine(std::size_t keep);
    // Consumes the next line without keeping any of it.
    void skipLine() { readLine(0); }
    // Where the next byte is read from, in bytes from the input's first byte: between two
    // lines, where the next line begins.
    std::uint64_t offset() const { return m_blockOffset + m_pos; }

private:
    bool fill();

    io::ByteSource& m_source;
    std::vector<char> m_block;
    std::size_t m_pos = 0;
    std::size_t m_len = 0;
    std::uint64_t m_blockOffset = 0;  // offset of m_block[0] from the source's first byte
    bool m_ended = false;             // end of input; once set it stays set
    bool m_decoded = false;
    std::string m_line;
};

}  // namespace trawlet::search
