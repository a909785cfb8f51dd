#include "search/RowBudget.h"

#include "search/BlockScanner.h"
#include "search/PieceScan.h"
#include "search/Waiting.h"

namespace trawlet::search {

void RowBudget::handOver(ScanRecord& record, ScanRows& rows, bool mayHelp) {
    const std::size_t bytes = rows.bytes();
    for (;;) {
        {
            std::lock_guard lock(record.mutex);
            if (abandoned(record)) {
                rows.clear();
                return;
            }
            const bool room = record.current ? record.rows.bytes() < kMaxCurrentRowBytes
                                             : m_rowBytes + bytes <= kMaxRowBytesAhead;
            if (room || rows.empty()) {
                record.opened = true;
                if (!rows.empty()) {
                    record.rows.append(rows);
                    record.untaken = record.rows.bytes();
                    m_rowBytes += bytes;
                    rows.clear();
                }
                if (record.current) record.changed.notify_one();
                return;
            }
        }
        waitForRoom(record, bytes, mayHelp);
    }
}

void RowBudget::waitForRoom(ScanRecord& record, std::size_t bytes, bool mayHelp) {
    std::unique_lock lock(m_mutex);
    ++m_roomWaiters;
    const auto room = [&] {
        return abandoned(record) || (record.current ? record.untaken < kMaxCurrentRowBytes
                                                    : m_rowBytes + bytes <= kMaxRowBytesAhead);
    };
    for (;;) {
        m_roomForRows.wait(lock, [&] { return room() || (mayHelp && m_pieces.available(true)); });
        if (room()) break;
        // The run may be at a large file whose pieces no reader is free to take: they are
        // all waiting here, for the run to get past that file. One is scanned meanwhile: of
        // that file only, whose rows find room, so that this reader comes back to its own.
        lock.unlock();
        thread_local BlockScanner helper(kPieceBlock);
        m_pieces.work(helper, true);
        lock.lock();
    }
    --m_roomWaiters;
}

void RowBudget::complete(ScanRecord& record, ScanRows& rows,
                         std::exception_ptr ScanRecord::*failure, std::exception_ptr error) {
    // Rows first, as many as there is room for; the end itself (and with it, for a file that
    // gave none, what the open gave) becomes known together with the failure, under one lock:
    // a run that took the open's outcome as known before it would pass the failure over.
    if (!rows.empty()) handOver(record, rows);
    std::lock_guard lock(record.mutex);
    if (abandoned(record)) return;
    if (failure) record.*failure = std::move(error);
    record.opened = true;
    record.done = true;
    if (record.current) record.changed.notify_one();
}

bool RowBudget::takeRows(ScanRecord& record, ScanRows& rows, std::chrono::nanoseconds longest) {
    bool all = true;
    if (record.done) {
        // Its reader is gone: nothing changes any more.
        std::swap(rows, record.rows);
    } else {
        std::unique_lock lock(record.mutex);
        waitUntil(record.changed, lock, longest,
                  [&] { return !record.rows.empty() || record.done; });
        std::swap(rows, record.rows);
        record.untaken = 0;
        // Its reader hands rows over with the lock held: when it is done now, these are all.
        all = record.done;
    }
    if (!rows.empty()) {
        m_rowBytes -= rows.bytes();
        roomMade();
    }
    return all;
}

bool RowBudget::dropRows(ScanRecord& record) {
    std::size_t bytes;
    if (record.done) {
        bytes = record.rows.bytes();
        record.rows = {};
    } else {
        std::lock_guard lock(record.mutex);
        bytes = record.rows.bytes();
        record.rows = {};
        record.untaken = 0;
    }
    if (bytes) m_rowBytes -= bytes;
    return bytes > 0;
}

// A reader that waits for room counts itself among m_roomWaiters before it looks, so that
// one of the two always sees the other.
void RowBudget::roomMade() {
    if (m_roomWaiters == 0) return;
    std::lock_guard lock(m_mutex);
    m_roomForRows.notify_all();
}

void RowBudget::wakeAll() {
    std::lock_guard lock(m_mutex);
    m_roomForRows.notify_all();
}

}  // namespace trawlet::search
