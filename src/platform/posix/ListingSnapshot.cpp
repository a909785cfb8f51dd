/*
 * Keeps the last folder read handed to each KeptSnapshot, so that a later listing can share it
 * instead of reading again. One instance serves the process, and a thread reusing its own reads
 * has another; keep() replaces the content, take() checks it before sharing it. The rules and the
 * reuse count are common to all instances.
 */
#include "platform/posix/ListingSnapshot.h"

#include <chrono>

namespace trawlet::platform::posix {

// Numbers start at 1 and are not given out again when a thread ends, so a snapshot's readOn cannot
// match a later thread.
std::uint64_t listerId() {
    static std::atomic<std::uint64_t> listers{0};
    thread_local const std::uint64_t id = listers.fetch_add(1, std::memory_order_relaxed) + 1;
    return id;
}

FolderState FolderState::of(const struct stat& st) {
    return {st.st_dev,  st.st_ino,  nanoseconds(st.st_mtim), nanoseconds(st.st_ctim),
            st.st_size, st.st_nlink};
}

KeptSnapshot& KeptSnapshot::instance() {
    // Never destroyed: listings may still be opened while static objects go away.
    static KeptSnapshot* kept = new KeptSnapshot;
    return *kept;
}

KeptSnapshot& KeptSnapshot::forThisThread(bool reuseOwnRead) {
    if (!reuseOwnRead) return instance();
    thread_local KeptSnapshot own;
    return own;
}

std::shared_ptr<const FindListing::Snapshot> KeptSnapshot::take(const std::string& folder,
                                                                const FolderState* state,
                                                                std::int64_t now, bool full) {
    const std::int64_t maxAge = rules().maxAge.count();
    std::lock_guard lock(m_mutex);
    // Without a `state` to compare, only the thread that made the read may take it. With a maxAge
    // of 1 s, a read exactly 1 s old still passes and one 1.1 s old is refused. A caller asking
    // for `full` is refused a snapshot not marked so; others get either.
    if (!m_snapshot || m_folder != folder ||
        (state ? m_snapshot->state != *state : m_snapshot->readOn != listerId()) ||
        now - m_snapshot->readAt > maxAge || (full && !m_snapshot->full))
        return nullptr;
    g_reused.fetch_add(1, std::memory_order_relaxed);
    return m_snapshot;
}

bool KeptSnapshot::holds(std::string_view folder) {
    std::lock_guard lock(m_mutex);
    return m_snapshot && m_folder == folder;
}

void KeptSnapshot::keep(const std::string& folder,
                        std::shared_ptr<const FindListing::Snapshot> snapshot) {
    std::lock_guard lock(m_mutex);
    m_folder = folder;
    m_snapshot = std::move(snapshot);
}

void KeptSnapshot::drop() {
    // Declared before the lock, so it is destroyed after the lock is released.
    std::shared_ptr<const FindListing::Snapshot> dropped;
    std::lock_guard lock(m_mutex);
    m_folder.clear();
    // Let go of outside the lock: the last holder frees its blocks.
    dropped.swap(m_snapshot);
}

ListingReuse KeptSnapshot::rules() {
    return {std::chrono::nanoseconds(g_settled.load(std::memory_order_relaxed)),
            std::chrono::nanoseconds(g_maxAge.load(std::memory_order_relaxed))};
}

void KeptSnapshot::setRules(const ListingReuse& rules) {
    g_settled = rules.settled.count();
    g_maxAge = rules.maxAge.count();
    instance().drop();
}

std::uint64_t KeptSnapshot::reused() { return g_reused.load(std::memory_order_relaxed); }

}  // namespace trawlet::platform::posix
