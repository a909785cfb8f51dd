#include "search/ReaderRing.h"

namespace trawlet::search {

namespace {

// Files waiting for each reader awake before another one is woken.
constexpr std::size_t kFilesPerReaderAwake = 4;

}  // namespace

bool ReaderRing::busyEnough(unsigned asleep) const {
    return asleep < m_readers && m_files.waiting() <= kFilesPerReaderAwake * (m_readers - asleep);
}

// Counted after m_queued changed, as a reader going to sleep counts itself before it
// compares: one that is not counted yet does not fall asleep.
void ReaderRing::wake(bool all, bool unlessBusy) {
    m_queued.fetch_add(1);
    const auto asleep = static_cast<unsigned>(m_asleep.load());
    if (asleep == 0) return;
    if (unlessBusy && busyEnough(asleep)) return;
#if TRAWLET_ATOMIC_WAIT
    if (all)
        m_queued.notify_all();
    else
        m_queued.notify_one();
#else
    std::lock_guard lock(m_mutex);
    if (all)
        m_wakes.notify_all();
    else
        m_wakes.notify_one();
#endif
}

void ReaderRing::wakeAnotherIfBehind() {
    if (const auto asleep = static_cast<unsigned>(m_asleep.load());
        asleep > 0 && !busyEnough(asleep))
        wake(false);
}

void ReaderRing::sleepWhileUnchanged(std::uint32_t seen) {
    ++m_asleep;
    // Closing counts m_queued up after it sets m_closing: seen before that, or this sees it.
    if (!m_closing) {
#if TRAWLET_ATOMIC_WAIT
        m_queued.wait(seen);
#else
        std::unique_lock lock(m_mutex);
        m_wakes.wait(lock, [&] { return m_queued != seen || m_closing; });
#endif
    }
    --m_asleep;
}

}  // namespace trawlet::search
