/*
 * Skips a given number of lines at the front of a byte source, then hands on the bytes after them.
 * The constructor does the skipping block by block; what it read past the last skipped line stays
 * in the buffer, which read() empties before turning to the source. In undecoded input, a Ctrl-Z
 * that ends the input within the skipped lines leaves nothing to read.
 */
#include "search/LinesAfter.h"

#include <algorithm>
#include <cstring>

namespace trawlet::search {

namespace {
constexpr char kCtrlZ = 0x1A;
constexpr std::uint64_t kCtrlZBlock = 128;
constexpr std::size_t kBlock = std::size_t{64} << 10;
}  // namespace

LinesAfter::LinesAfter(io::ByteSource& source, std::int64_t lines, bool decoded)
    : m_source(source) {
    if (lines <= 0) return;
    m_buffer.resize(kBlock);
    bool afterLineFeed = true;  // the byte before this block ended a line
    for (;;) {
        const std::size_t got = m_source.read(m_buffer.data(), m_buffer.size());
        if (got == 0) {
            m_inputEnded = true;  // shorter than it was: nothing is left
            return;
        }
        const char* const block = m_buffer.data();
        const char* p = block;
        const char* const end = block + got;
        while (lines > 0 && p < end) {
            const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
            const char* const lineEnd = lf ? static_cast<const char*>(lf) : end;
            for (const char* z = p; !decoded && z < lineEnd; ++z) {
                z = static_cast<const char*>(std::memchr(z, kCtrlZ, lineEnd - z));
                if (!z) break;
                const bool lineStart = z == block ? afterLineFeed : z[-1] == '\n';
                // Counted from the input's start, since a read may return any length: with
                // m_offset 100, a Ctrl-Z at index 28 ends the input.
                if (lineStart || (m_offset + (z - block)) % kCtrlZBlock == 0) {
                    m_inputEnded = true;
                    return;
                }
            }
            if (!lf) break;
            p = lineEnd + 1;
            --lines;
        }
        // If the last LF closes the block, m_next equals m_size and nothing stays buffered.
        if (lines == 0) {
            m_next = static_cast<std::size_t>(p - block);
            m_size = got;
            m_offset += m_next;
            return;
        }
        afterLineFeed = end[-1] == '\n';
        m_offset += got;
    }
}

std::size_t LinesAfter::read(char* into, std::size_t size) {
    if (m_inputEnded) return 0;
    if (m_next < m_size) {
        // A call never joins buffered and source bytes, so it may return fewer than asked before
        // the end.
        const std::size_t n = std::min(size, m_size - m_next);
        std::memcpy(into, m_buffer.data() + m_next, n);
        m_next += n;
        return n;
    }
    return m_source.read(into, size);
}

bool LinesAfter::ended() const { return m_inputEnded || (m_next >= m_size && m_source.ended()); }

}  // namespace trawlet::search
