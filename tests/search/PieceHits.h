#pragma once
// One file scanned in pieces by several threads, its rows written out as referenceHits
// writes them, for comparing with one scan of the whole file: the piece scanner's tests and
// its fuzz target.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "search/PieceScan.h"
#include "search/ReferenceScanner.h"

namespace trawlet::testing {

// Memory read from any offset, in reads of at most `chunk` bytes; from `failAt` on every
// read fails as a failing disk's does.
class MemoryFile final : public io::PositionedFile {
public:
    MemoryFile(std::string bytes, std::size_t chunk, std::size_t failAt)
        : m_bytes(std::move(bytes)), m_chunk(chunk), m_failAt(failAt) {}
    std::size_t readAt(std::uint64_t offset, char* into, std::size_t size) const override {
        if (offset >= m_failAt) throw search::EInOutError(ERROR_IO_DEVICE);
        const std::size_t end = std::min(m_bytes.size(), m_failAt);
        if (offset >= end) return 0;
        const std::size_t n = std::min({size, m_chunk, end - static_cast<std::size_t>(offset)});
        std::memcpy(into, m_bytes.data() + offset, n);
        return n;
    }

private:
    std::string m_bytes;
    std::size_t m_chunk;
    std::size_t m_failAt;
};

// Rows as referenceHits writes them, then "raised" for a failure.
class TextSink final : public search::PieceSink {
public:
    TextSink(std::string& out, bool& finished) : m_out(out), m_finished(finished) {}
    bool wanted() const override { return true; }
    void take(search::ScanRows& rows) override {
        std::size_t textAt = 0;
        for (const auto& row : rows.rows) {
            m_out += std::to_string(row.line) + " " + std::to_string(row.position);
            if (!rows.texts.empty() || row.textSize)
                m_out += " [" + rows.texts.substr(textAt, row.textSize) + "]";
            m_out += "\n";
            textAt += row.textSize;
        }
        rows.clear();
    }
    void finish(std::exception_ptr failure) override {
        if (failure) m_out += "raised\n";
        m_finished = true;
    }

private:
    std::string& m_out;
    bool& m_finished;
};

struct Split {
    std::uint64_t pieceSize;
    unsigned threads;
    unsigned ahead;
    std::size_t chunk = 1u << 20;  // the most one read gives
};

// The file in pieces, scanned by `threads` threads until the sink has been told the end;
// "unfinished" at the end when it never was.
inline std::string pieceHits(const std::string& bytes, const std::string& text, bool caseSensitive,
                             bool wholeWord, const Split& split, bool withText = false,
                             std::size_t failAt = kNeverFails, std::uint64_t plannedSize = 0,
                             const search::ScanStart& start = {}) {
    auto file = std::make_shared<MemoryFile>(bytes, split.chunk, failAt);
    std::string out;
    bool finished = false;
    auto scan = std::make_shared<search::PieceScan>(
        file, plannedSize ? plannedSize : bytes.size(), "f",
        std::make_shared<const search::ScanOptions>(
            search::ScanOptions{text, caseSensitive, wholeWord}),
        start, split.pieceSize, split.ahead, search::RowExtras{.lineTexts = withText},
        std::make_unique<TextSink>(out, finished), nullptr);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < split.threads; ++i) {
        threads.emplace_back([&, i] {
            // Blocks of a size of their own, down to a few bytes.
            search::BlockScanner scanner(i == 0 ? 7 : 200 * i + 1);
            while (!scan->exhausted())
                if (!scan->work(scanner)) std::this_thread::yield();
        });
    }
    for (std::thread& t : threads) t.join();
    if (!finished) out += "unfinished\n";
    return out;
}

}  // namespace trawlet::testing
