#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "search/BlockScanner.h"
#include "search/ScanRecord.h"

namespace trawlet::search {

// Where a split file's rows go: the whole file's rows in line order, line numbers final,
// exactly as one scan of the file would give them. Called by one thread at a time.
class PieceSink {
public:
    virtual ~PieceSink() = default;
    // False once nobody wants the rows: every piece then stops at its next read.
    virtual bool wanted() const = 0;
    // The next rows (leaves `rows` empty); may wait until the run has taken earlier ones.
    virtual void take(ScanRows& rows) = 0;
    // Every line up to `linesDone` has had its rows taken.
    virtual void reached(std::int64_t /*linesDone*/) {}
    // Whether the run waits for these rows now (they always find room then).
    virtual bool urgent() const { return false; }
    // After the last rows, when the scan was not given up: the failure that ended it, if one
    // did. No piece reads the file any more, so the sink may close it.
    virtual void finish(std::exception_ptr readFailure) = 0;
};

// One large file scanned in pieces by several threads at once. The file, from `start` on, is
// cut at nominal offsets every `pieceSize` bytes; a piece begins at the first line start at
// or after its nominal offset and ends where the next one begins, so that every line lies
// in one piece. Each piece is scanned by its own BlockScanner from its own line start (the
// Ctrl-Z and CR rules by file offset, as ScanStart lets it) with line numbers counted from
// its first line, and counts its LFs; once every piece before it is done its base line is
// known, and its rows go to the sink with their true numbers. The piece whose rows are next
// hands them over as it finds them; a later one keeps what it finds, and waits once that
// reaches kRowsAhead bytes. A Ctrl-Z that ends the input, the file's end met before the end
// planned (the file shrank) or a failed read ends the scan in that piece: later pieces are
// dropped, and the failure reaches the sink after the rows before it, as in one scan.
//
// Threads take pieces in order (work), at most `ahead` pieces beyond the one whose rows are
// next. Owned jointly by the queue that offers its pieces and by the threads scanning them;
// `file` lives as long as the scan and is read only while a piece is being scanned.
class PieceScan {
public:
    static constexpr std::size_t kRowsAhead = std::size_t{1} << 20;

    PieceScan(std::shared_ptr<const io::PositionedFile> file, std::uint64_t size, std::string path,
              std::shared_ptr<const ScanOptions> options, const ScanStart& start,
              std::uint64_t pieceSize, unsigned ahead, RowExtras extras,
              std::unique_ptr<PieceSink> sink, std::function<void()> morePieces);
    PieceScan(const PieceScan&) = delete;
    PieceScan& operator=(const PieceScan&) = delete;

    // Takes the next piece, if one may be taken now, and scans it with `scanner`; false when
    // none was taken. Any thread; calls `morePieces` when it lets further pieces be taken.
    bool work(BlockScanner& scanner);
    // Whether work() would take a piece now.
    bool takeable() const;
    // No piece will ever be taken again: all are taken, or the scan has ended.
    bool exhausted() const;
    bool urgent() const { return m_sink->urgent(); }

private:
    struct Piece {
        ScanRows rows;  // found, not handed over; lines counted from the piece's first line
        std::int64_t lineFeeds = 0;
        bool done = false;
        bool endsInput = false;  // the input ended in it: later pieces are not the file's
        std::exception_ptr failure;
    };
    class Writer;
    class Source;
    struct Stopped {};

    bool takeableLocked() const;
    bool stopped(std::size_t index) const;
    std::uint64_t nominal(std::size_t index) const { return m_start.offset + index * m_pieceSize; }
    bool last(std::size_t index) const { return index + 1 == m_pieces.size(); }
    std::uint64_t lineStartIn(std::size_t index, bool& endsInput) const;
    void scanPiece(std::size_t index, BlockScanner& scanner);
    void handOver(std::size_t index, ScanRows& rows, std::int64_t reached = 0);
    void waitForTurn(std::size_t index, ScanRows& rows);
    void advance(std::size_t index);
    void leave();

    const std::shared_ptr<const io::PositionedFile> m_file;
    const std::string m_path;
    const std::shared_ptr<const ScanOptions> m_options;
    const ScanStart m_start;
    const std::uint64_t m_pieceSize;
    const std::size_t m_ahead;
    const RowExtras m_extras;
    const std::unique_ptr<PieceSink> m_sink;
    const std::function<void()> m_morePieces;

    mutable std::mutex m_mutex;
    std::condition_variable m_headMoved;
    std::vector<Piece> m_pieces;
    std::size_t m_next = 0;       // the next piece to take
    std::size_t m_head = 0;       // the piece whose rows are next
    std::int64_t m_headLine = 0;  // the number of the head piece's first line
    std::size_t m_active = 0;     // pieces being scanned
    bool m_decided = false;       // the scan's outcome is known
    bool m_finished = false;      // the sink has been told
    std::exception_ptr m_failure;
    std::atomic<std::size_t> m_limit{SIZE_MAX};  // no piece after this one is wanted
    std::atomic<bool> m_ended{false};            // the outcome is known: pieces stop
};

// The size of the blocks a piece is read in. Smaller than a reader's: with every reader
// copying at once, blocks that stay in the processor's nearest caches scan the fastest
// (measured on the 1 GiB file of bench/search: 32 KiB about 1.5 times as fast as 256 KiB).
inline constexpr std::size_t kPieceBlock = std::size_t{32} << 10;

// The split files whose pieces wait for a thread: the read-ahead pipeline's readers look here
// before they take the next file of the walk.
class PieceQueue {
public:
    void add(std::shared_ptr<PieceScan> scan);
    // Scans one piece of the oldest scan that has one to take; false when none has. With
    // urgentOnly, only a piece of a scan whose rows the run waits for (PieceSink::urgent).
    bool work(BlockScanner& scanner, bool urgentOnly = false);
    // Whether a piece waits to be taken (work would take one).
    bool available(bool urgentOnly = false) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<PieceScan>> m_scans;
    std::atomic<std::size_t> m_count{0};
};

}  // namespace trawlet::search
