#include "search/PieceScan.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

#include "search/DecodedText.h"
#include "search/RowRecorder.h"

namespace trawlet::search {

namespace {

constexpr std::uint64_t kNoLineStart = UINT64_MAX;
// Bytes a piece reads at a time while it looks for its first line start.
constexpr std::size_t kProbe = std::size_t{64} << 10;
// How often a piece that waits looks whether the run has given the file up (which the run
// says to nobody in particular).
constexpr std::chrono::milliseconds kRecheck(5);

}  // namespace

// What a piece's scanner reports to: the piece's rows, which wait for their turn once they
// fill kRowsAhead. A piece the run gives up ends by Stopped, from the wait or the next read.
class PieceScan::Writer final : public RowRecorder {
public:
    Writer(PieceScan& scan, std::size_t index)
        : RowRecorder(scan.m_extras), m_scan(scan), m_index(index) {}

private:
    bool collected() override {
        if (rows.bytes() >= kRowsAhead) m_scan.waitForTurn(m_index, rows);
        return true;
    }

    PieceScan& m_scan;
    const std::size_t m_index;
};

// A piece's bytes from its first line start on: up to and with the first LF at or after the
// next piece's nominal offset less one (the last piece: to the file's end). Hands over the
// rows found so far at every read when they are next.
class PieceScan::Source final : public io::ByteSource {
public:
    Source(PieceScan& scan, std::size_t index, Writer& writer, std::uint64_t from)
        : m_scan(scan), m_index(index), m_writer(writer), m_offset(from),
          m_endFrom(scan.last(index) ? UINT64_MAX : scan.nominal(index + 1) - 1) {}

    std::size_t read(char* into, std::size_t size) override {
        if (m_scan.stopped(m_index)) throw Stopped{};
        if (m_done) return 0;
        m_scan.handOver(m_index, m_writer.rows, m_writer.lineReached);
        std::size_t got = m_scan.m_file->readAt(m_offset, into, size);
        if (got == 0) {
            // The file's end: where it was planned for the last piece, else it shrank. (A
            // short read may be bytes before a failure: the read after it tells.)
            m_done = true;
            endsInput = true;
            return 0;
        }
        if (m_offset + got > m_endFrom) {
            const std::size_t from = m_endFrom > m_offset ? m_endFrom - m_offset : 0;
            if (const void* lf = std::memchr(into + from, '\n', got - from)) {
                got = static_cast<std::size_t>(static_cast<const char*>(lf) - into) + 1;
                m_done = true;
            }
        }
        m_offset += got;
        return got;
    }
    bool ended() const override { return m_done; }

    bool endsInput = false;  // the file ended before the piece did

private:
    PieceScan& m_scan;
    const std::size_t m_index;
    Writer& m_writer;
    std::uint64_t m_offset;
    const std::uint64_t m_endFrom;
    bool m_done = false;
};

PieceScan::PieceScan(std::shared_ptr<const io::PositionedFile> file, std::uint64_t size,
                     std::string path, std::shared_ptr<const ScanOptions> options,
                     const ScanStart& start, std::uint64_t pieceSize, unsigned ahead,
                     RowExtras extras, std::unique_ptr<PieceSink> sink,
                     std::function<void()> morePieces)
    : m_file(std::move(file)), m_path(std::move(path)), m_options(std::move(options)),
      m_start(start), m_pieceSize(std::max<std::uint64_t>(pieceSize, 1)),
      m_ahead(std::max(ahead, 1u)), m_extras(extras), m_sink(std::move(sink)),
      m_morePieces(std::move(morePieces)), m_headLine(start.line) {
    const std::uint64_t bytes = size > start.offset ? size - start.offset : 0;
    m_pieces.resize(static_cast<std::size_t>(
        std::max<std::uint64_t>(1, (bytes + m_pieceSize - 1) / m_pieceSize)));
}

bool PieceScan::stopped(std::size_t index) const {
    return m_ended.load(std::memory_order_relaxed) ||
           index > m_limit.load(std::memory_order_relaxed) || !m_sink->wanted();
}

bool PieceScan::takeableLocked() const {
    return m_next < m_pieces.size() && m_next < m_head + m_ahead && !stopped(m_next);
}

bool PieceScan::takeable() const {
    std::lock_guard lock(m_mutex);
    return takeableLocked();
}

bool PieceScan::exhausted() const {
    std::lock_guard lock(m_mutex);
    return m_next >= m_pieces.size() || stopped(m_next);
}

bool PieceScan::work(BlockScanner& scanner) {
    std::size_t index;
    {
        std::lock_guard lock(m_mutex);
        if (!takeableLocked()) return false;
        index = m_next++;
        ++m_active;
    }
    scanPiece(index, scanner);
    return true;
}

// The offset of the first line start in the piece, or kNoLineStart when none lies in it (a
// line longer than a piece runs through it). Reads from the nominal offset less one, so that
// an LF just before the nominal offset makes the nominal offset itself the line start.
std::uint64_t PieceScan::lineStartIn(std::size_t index, bool& endsInput) const {
    if (index == 0) return m_start.offset;
    const std::uint64_t from = nominal(index) - 1;
    const std::uint64_t to = last(index) ? UINT64_MAX : nominal(index + 1) - 1;
    std::vector<char> probe(static_cast<std::size_t>(std::min<std::uint64_t>(kProbe, to - from)));
    for (std::uint64_t at = from; at < to;) {
        if (stopped(index)) throw Stopped{};
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(probe.size(), to - at));
        const std::size_t got = m_file->readAt(at, probe.data(), want);
        if (const void* lf = std::memchr(probe.data(), '\n', got))
            return at + static_cast<std::uint64_t>(static_cast<const char*>(lf) - probe.data()) + 1;
        if (got == 0) {
            endsInput = true;  // the file ends here
            return kNoLineStart;
        }
        at += got;
    }
    return kNoLineStart;
}

void PieceScan::scanPiece(std::size_t index, BlockScanner& scanner) {
    Writer writer(*this, index);
    std::optional<Source> source;
    std::exception_ptr failure;
    bool endsInput = false;
    ScanEnd end;
    try {
        const std::uint64_t begin = lineStartIn(index, endsInput);
        if (begin != kNoLineStart) {
            source.emplace(*this, index, writer, begin);
            // Each piece begins at a raw line start, which is a decoded one too: the file is
            // not UTF-16 (those are never split).
            std::optional<DecodedText> decoded;
            io::ByteSource& text = textOf(*source, m_options->encoding, decoded, begin);
            // The last piece's LFs tell nothing: no piece follows.
            end = scanner.scan(text, {m_options->caseSensitive, m_options->wholeWord}, writer,
                               m_path, m_options->text,
                               {.line = 1,
                                .offset = begin,
                                .textFolded = m_start.textFolded,
                                .countAll = !last(index),
                                .decoded = decoded.has_value()});
            if (decoded && decoded->endedByCtrlZ()) end.ctrlZ = true;
        }
    } catch (const Stopped&) {
        leave();
        return;
    } catch (...) {
        failure = std::current_exception();
    }
    bool own;
    {
        std::lock_guard lock(m_mutex);
        Piece& piece = m_pieces[index];
        std::swap(piece.rows, writer.rows);
        piece.lineFeeds = end.lineFeeds;
        endsInput = endsInput || end.ctrlZ || (source && source->endsInput);
        piece.endsInput = endsInput;
        piece.failure = failure;
        piece.done = true;
        if (endsInput || failure)
            m_limit.store(std::min(m_limit.load(std::memory_order_relaxed), index),
                          std::memory_order_relaxed);
        own = m_head == index;
    }
    if (own) advance(index);
    leave();
}

// Hands the piece's rows found so far to the sink if they are next, else keeps them; with
// `reached` (the piece's own line the scan is in), tells the sink how far the file is done.
void PieceScan::handOver(std::size_t index, ScanRows& rows, std::int64_t reached) {
    if (rows.empty() && reached == 0) return;
    std::int64_t first;
    {
        std::lock_guard lock(m_mutex);
        if (m_head != index) return;
        first = m_headLine;
    }
    for (ScanRow& row : rows.rows) row.line += first - 1;
    if (!rows.empty()) m_sink->take(rows);
    if (reached > 0) m_sink->reached(first + reached - 2);
}

// A piece that has found rows enough waits until they are next.
void PieceScan::waitForTurn(std::size_t index, ScanRows& rows) {
    {
        std::unique_lock lock(m_mutex);
        while (m_head != index && !stopped(index)) m_headMoved.wait_for(lock, kRecheck);
    }
    if (stopped(index)) throw Stopped{};
    handOver(index, rows);
}

// The pieces from `index` on are done one after the other, and this thread is the one whose
// turn it is to hand their rows over, until it meets one that is still being scanned (whose
// own thread goes on from there) or the end.
void PieceScan::advance(std::size_t index) {
    for (;;) {
        Piece& piece = m_pieces[index];
        if (!piece.rows.empty()) {
            for (ScanRow& row : piece.rows.rows) row.line += m_headLine - 1;
            m_sink->take(piece.rows);
            piece.rows = {};  // its room too: most pieces are done before their turn
        }
        // Still this thread's turn: the next piece's thread waits for the head to move.
        m_sink->reached(m_headLine + piece.lineFeeds - 1);
        std::unique_lock lock(m_mutex);
        if (piece.failure || piece.endsInput || last(index)) {
            m_decided = true;
            m_failure = piece.failure;
            m_ended = true;
            m_headMoved.notify_all();
            return;
        }
        m_headLine += piece.lineFeeds;
        m_head = ++index;
        m_headMoved.notify_all();
        const bool next = m_pieces[index].done;
        lock.unlock();
        if (m_morePieces) m_morePieces();
        if (!next) return;
    }
}

// A thread is done with its piece; the last one out after the outcome is known tells it.
void PieceScan::leave() {
    bool finish;
    {
        std::lock_guard lock(m_mutex);
        --m_active;
        finish = m_decided && m_active == 0 && !m_finished;
        if (finish) m_finished = true;
    }
    if (finish && m_sink->wanted()) m_sink->finish(m_failure);
}

void PieceQueue::add(std::shared_ptr<PieceScan> scan) {
    std::lock_guard lock(m_mutex);
    m_scans.push_back(std::move(scan));
    m_count = m_scans.size();
}

bool PieceQueue::work(BlockScanner& scanner, bool urgentOnly) {
    if (m_count == 0) return false;
    std::shared_ptr<PieceScan> scan;
    std::vector<std::shared_ptr<PieceScan>> gone;  // let go of outside the lock
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_scans.begin(); it != m_scans.end();) {
            if ((*it)->exhausted()) {
                gone.push_back(std::move(*it));
                it = m_scans.erase(it);
                continue;
            }
            if ((!urgentOnly || (*it)->urgent()) && (*it)->takeable()) {
                scan = *it;
                break;
            }
            ++it;
        }
        m_count = m_scans.size();
    }
    gone.clear();
    return scan && scan->work(scanner);
}

bool PieceQueue::available(bool urgentOnly) const {
    if (m_count == 0) return false;
    std::lock_guard lock(m_mutex);
    return std::any_of(m_scans.begin(), m_scans.end(), [&](const auto& scan) {
        return (!urgentOnly || scan->urgent()) && scan->takeable();
    });
}

void PieceQueue::clear() {
    std::vector<std::shared_ptr<PieceScan>> gone;
    {
        std::lock_guard lock(m_mutex);
        gone.swap(m_scans);
        m_count = 0;
    }
}

}  // namespace trawlet::search
