#include "search/LineReader.h"

#include <algorithm>
#include <cstring>

#include "search/LineBytes.h"

namespace trawlet::search {

namespace {

// Large reads keep the system calls few. The Ctrl-Z block rule is applied by file offset,
// so the lines are the same as those of reading the file 128 bytes at a time.
constexpr std::size_t kReadSize = 64 * 1024;

}  // namespace

LineReader::LineReader(io::ByteSource& source) : m_source(source), m_block(kReadSize) {}

LineReader::LineReader(io::ByteSource& source, std::uint64_t offset) : LineReader(source) {
    m_blockOffset = offset;
}

LineReader::LineReader(io::ByteSource& source, Decoded) : LineReader(source) { m_decoded = true; }

// Makes at least one unread byte available; false at the end of the input.
bool LineReader::fill() {
    if (m_pos < m_len) return true;
    if (m_ended) return false;
    m_blockOffset += m_len;
    m_pos = m_len = 0;
    m_len = m_source.read(m_block.data(), m_block.size());
    if (m_len == 0) {
        m_ended = true;
        return false;
    }
    return true;
}

bool LineReader::atEnd() {
    if (!fill()) return true;
    if (m_block[m_pos] == kCtrlZ && !m_decoded) {  // a Ctrl-Z at a line start ends the input
        m_ended = true;
        m_pos = m_len;
        return true;
    }
    return false;
}

std::string_view LineReader::readLine(std::size_t keep) {
    m_line.clear();
    bool lineStart = true;
    while (fill()) {
        const char* base = m_block.data();
        std::size_t end = m_len;
        bool lineDone = false;
        if (const void* lf = std::memchr(base + m_pos, '\n', m_len - m_pos)) {
            end = static_cast<const char*>(lf) - base;
            lineDone = true;
        }
        // A Ctrl-Z ends the input at the line's first byte and at every block start.
        std::size_t cut = end;
        if (m_decoded) {
        } else if (lineStart && base[m_pos] == kCtrlZ) {
            cut = m_pos;
        } else {
            const std::uint64_t first = m_blockOffset + m_pos;
            std::uint64_t aligned = (first + kCtrlZBlock - 1) / kCtrlZBlock * kCtrlZBlock;
            for (; aligned < m_blockOffset + end; aligned += kCtrlZBlock) {
                if (base[aligned - m_blockOffset] == kCtrlZ) {
                    cut = static_cast<std::size_t>(aligned - m_blockOffset);
                    break;
                }
            }
        }
        lineStart = false;
        // No CR belongs to a line: the one before the LF is its end, any other is dropped.
        for (std::size_t i = m_pos; i < cut && m_line.size() < keep;) {
            const void* cr = std::memchr(base + i, '\r', cut - i);
            const std::size_t stop = cr ? static_cast<const char*>(cr) - base : cut;
            m_line.append(base + i, std::min(stop - i, keep - m_line.size()));
            i = stop + 1;
        }
        if (cut < end) {
            m_ended = true;
            m_pos = m_len;
            break;
        }
        m_pos = lineDone ? end + 1 : end;
        if (lineDone) break;
    }
    return m_line;
}

}  // namespace trawlet::search
