#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "search/ScanQueue.h"

// std::atomic::wait where the library waits with the system's own futex. Elsewhere (MinGW's
// libstdc++ 12 waits on a shared table of conditions, and can miss a wake-up there) a lock
// and a condition of our own.
#if defined(_GLIBCXX_HAVE_LINUX_FUTEX) || !defined(__GLIBCXX__)
#define TRAWLET_ATOMIC_WAIT 1
#else
#define TRAWLET_ATOMIC_WAIT 0
#endif

namespace trawlet::search {

struct ScanRecord;

// The files waiting for the readers of a read-ahead run, and when the readers sleep and who
// wakes them. Owned by the pipeline (ReadAheadPipeline): the walker and the run put files
// in, one at a time (under the pipeline's lock), the readers take them out.
//
// A reader looks at look() before it looks for work, and sleeps only while that count is
// what it saw (the system compares the two as it puts the reader to sleep), so none misses
// a change, and no lock is taken on either side: a reader that has just taken the run's next
// file must never wait here for others to sleep. The one lock, where there is one (see
// TRAWLET_ATOMIC_WAIT), is only for a reader going to sleep and the one who wakes it.
class ReaderRing {
public:
    // `capacity` files at most (a file that finds the ring full waits in its step, and the
    // run takes it there); `closing` true wakes every sleeper for good.
    ReaderRing(std::size_t capacity, const std::atomic<bool>& closing)
        : m_files(capacity), m_closing(closing) {}

    // The readers there are, set once before any file is put in; with none, nothing is
    // queued (the run takes every file in its step, and the ring would only keep the files'
    // folders open).
    void setReaders(unsigned readers) { m_readers = readers; }

    // Never on two threads at once; the readers are not told (wake).
    void push(const std::shared_ptr<ScanRecord>& record) {
        if (m_readers > 0) m_files.push(record);
    }
    std::shared_ptr<ScanRecord> pop() { return m_files.pop(); }
    // Every file goes: their folders are let go of.
    void clear() {
        while (m_files.pop()) {
        }
    }

    // Changes whenever readers may find work.
    std::uint32_t look() const { return m_queued.load(); }
    bool changedSince(std::uint32_t seen) const {
        return m_queued.load(std::memory_order_relaxed) != seen;
    }
    // Something was queued (or the readers are to end): they look again. With unlessBusy, a
    // reader is woken only when none is awake or more files wait than those awake will soon
    // get to: a wake-up costs the waker a system call, and a small file is scanned in
    // microseconds.
    void wake(bool all, bool unlessBusy = false);
    // A reader that took a file wakes the next one if more wait than those awake will soon
    // get to, so that whoever queued them spends little time on waking.
    void wakeAnotherIfBehind();
    // Sleeps while look() is `seen`, unless closing.
    void sleepWhileUnchanged(std::uint32_t seen);

private:
    // Whether the readers awake, all but `asleep`, will soon get to every file that waits.
    bool busyEnough(unsigned asleep) const;

    ScanQueue m_files;
    const std::atomic<bool>& m_closing;
    unsigned m_readers = 0;
    std::atomic<std::uint32_t> m_queued{0};
    std::atomic<int> m_asleep{0};
#if !TRAWLET_ATOMIC_WAIT
    std::mutex m_mutex;
    std::condition_variable m_wakes;
#endif
};

}  // namespace trawlet::search
