#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>

#include "search/ScanRecord.h"

namespace trawlet::search {

class PieceQueue;

// The memory that the rows of a read-ahead run take while they wait for the run, and the
// readers' wait for room. Owned by the pipeline (ReadAheadPipeline): readers hand their rows
// over through it into their records, the run takes them out or drops them.
//
// Bounded: a reader waits while the rows (with their lines' text) held for the files after
// the run's current one fill kMaxRowBytesAhead, or those of the current one that the run has
// not taken yet fill kMaxCurrentRowBytes; the run takes the rows of its current file as they
// come, so those never wait for the rows of later files. Owns the count of the bytes held and
// the one lock on which readers wait for room; a record's own lock is taken before it, never
// while it is held.
class RowBudget {
public:
    static constexpr std::size_t kMaxRowBytesAhead = std::size_t{16} << 20;
    static constexpr std::size_t kMaxCurrentRowBytes = std::size_t{4} << 20;

    // `closing` true lets every waiter go; a reader waiting for room may scan pieces of
    // `pieces` meanwhile (handOver).
    RowBudget(const std::atomic<bool>& closing, PieceQueue& pieces)
        : m_closing(closing), m_pieces(pieces) {}

    // Whether no one wants the record's work any more: the run dropped it, or the pipeline
    // closes.
    bool abandoned(const ScanRecord& record) const {
        return record.cancelled.load(std::memory_order_relaxed) ||
               m_closing.load(std::memory_order_relaxed);
    }

    // Moves `rows` into the record once there is room for them; what the open gave is known
    // from then on. With mayHelp (a reader of a file, never of a piece), it scans pieces of
    // large files while it waits.
    void handOver(ScanRecord& record, ScanRows& rows, bool mayHelp = false);
    // The reader is done with its file: the rows it still has, then the failure `error` in
    // `failure` (none: null) if one ended it; the record does not change any more.
    void complete(ScanRecord& record, ScanRows& rows, std::exception_ptr ScanRecord::*failure,
                  std::exception_ptr error);
    // Moves the record's rows found so far into `rows` (empty before), waiting at most
    // `longest` (forever when negative) for one or for the end; true when that was the last.
    bool takeRows(ScanRecord& record, ScanRows& rows, std::chrono::nanoseconds longest);
    // The record's rows go; its reader, if it is still there, sees `cancelled` first. True
    // when that made room: the caller calls roomMade once it holds no lock.
    bool dropRows(ScanRecord& record);
    // Rows were taken or dropped, or the run's current file changed; no lock is held.
    void roomMade();
    // The pipeline closes: every reader waiting for room goes.
    void wakeAll();

private:
    void waitForRoom(ScanRecord& record, std::size_t bytes, bool mayHelp);

    const std::atomic<bool>& m_closing;
    PieceQueue& m_pieces;
    std::atomic<std::size_t> m_rowBytes{0};  // rows held in records
    std::atomic<int> m_roomWaiters{0};
    std::mutex m_mutex;
    std::condition_variable m_roomForRows;
};

}  // namespace trawlet::search
