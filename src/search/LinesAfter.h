#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "io/ByteSource.h"

namespace trawlet::search {

// The bytes of a file after its first `lines` lines: where the read-ahead run redoes the
// rest of a file from, when the options changed at a turn after a line whose rows it had.
// Lines end at the LFs of the raw bytes, the same LFs the line reader counts; a Ctrl-Z that
// ends the input among them (at a line start or at a 128-byte block start) leaves nothing.
// Reads the skipped part at once, on construction. Throws what the source throws.
class LinesAfter final : public io::ByteSource {
public:
    // With `decoded`, the source is DecodedText, which has applied the Ctrl-Z rules itself.
    LinesAfter(io::ByteSource& source, std::int64_t lines, bool decoded = false);

    // The file offset of the first byte given (ScanStart::offset).
    std::uint64_t offset() const { return m_offset; }

    std::size_t read(char* into, std::size_t size) override;
    bool ended() const override;

private:
    io::ByteSource& m_source;
    std::vector<char> m_buffer;  // the rest of the block the last skipped line ended in
    std::size_t m_next = 0, m_size = 0;
    std::uint64_t m_offset = 0;
    bool m_inputEnded = false;
};

}  // namespace trawlet::search
