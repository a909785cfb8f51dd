#include "search/FoldersAhead.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "search/Listing.h"
#include "search/WorkerThreads.h"

namespace trawlet::search {

FoldersAhead::FoldersAhead(std::string_view mask, unsigned threads,
                           const std::atomic<bool>& closing, std::size_t descriptors)
    : m_mask(namePart(mask)), m_closing(closing),
      m_descriptors(std::max<std::size_t>(descriptors, 1)) {
    for (unsigned i = 0; i < threads; ++i) {
        try {
            m_threads.push_back(startWorker([this] { list(); }));
        } catch (...) {
            // The system has no thread to spare: the walker lists what these do not.
            break;
        }
    }
}

FoldersAhead::~FoldersAhead() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_listersWake.notify_all();
    for (std::thread& thread : m_threads) thread.join();
    // What was listed and not taken closes here, on the walker's thread.
}

void FoldersAhead::descend(bool value) { m_descend.store(value, std::memory_order_relaxed); }

void FoldersAhead::clear() {
    ListedMap slots;
    WantedMap wanted;
    {
        std::lock_guard lock(m_mutex);
        ++m_generation;
        slots.swap(m_slots);
        m_large = 0;
        wanted.swap(m_wanted);
        m_at.clear();
    }
    m_mine.clear();
    // Their listings close here, outside the lock.
}

FoldersAhead::WantedMap FoldersAhead::below(const std::string& folder,
                                            const WalkCursor::Chain& chain,
                                            const std::shared_ptr<const platform::HeldFolder>& held,
                                            const std::vector<std::string>& names) {
    WantedMap wanted;
    WalkCursor::Chain place = chain;
    place.push_back(0);
    for (const std::string& name : names) {
        // The cursor lists the folders too deep or too long for listing ahead itself.
        if (WalkCursor::listsAhead(place.size(), folder.size() + name.size() + 1))
            wanted.try_emplace(wanted.end(), place,
                               Wanted{folder + name + platform::kPathSeparator, held});
        ++place.back();
    }
    return wanted;
}

void FoldersAhead::listedHere(const std::string& folder, const WalkCursor::Chain& chain,
                              const std::shared_ptr<const platform::HeldFolder>& held,
                              const std::vector<std::string>& names) {
    if (m_threads.empty()) return;
    WantedMap wanted = below(folder, chain, held, names);
    bool wake;
    {
        std::lock_guard lock(m_mutex);
        m_wanted.merge(wanted);
        wake = listersToWake(kResumeAt);
    }
    if (wake) m_listersWake.notify_one();
}

bool FoldersAhead::listersToWake(std::size_t below) const {
    return m_listersWaiting > 0 && !m_wanted.empty() && m_slots.size() < below;
}

std::unique_ptr<WalkCursor::Listed> FoldersAhead::take(const std::string& folder,
                                                       const WalkCursor::Chain& chain) {
    if (m_threads.empty()) return nullptr;
    // Listings taken out before: no lock while they last.
    while (!m_mine.empty() && m_mine.begin()->first < chain) m_mine.erase(m_mine.begin());
    if (!m_mine.empty() && m_mine.begin()->first == chain) {
        std::unique_ptr<WalkCursor::Listed> mine = std::move(m_mine.begin()->second);
        m_mine.erase(m_mine.begin());
        if (mine->folder != folder) mine.reset();
        return mine;
    }
    std::vector<std::unique_ptr<WalkCursor::Listed>> passed;
    std::vector<WantedMap::node_type> unwanted;
    std::unique_ptr<WalkCursor::Listed> taken;
    bool wake;
    {
        std::unique_lock lock(m_mutex);
        m_at = chain;
        // What lies behind is no longer wanted: a folder whose sub-folders the walk did not
        // go into after all, or one it listed itself.
        while (!m_wanted.empty() && m_wanted.begin()->first <= chain)
            unwanted.push_back(m_wanted.extract(m_wanted.begin()));
        const auto end = m_slots.lower_bound(chain);
        bool freed = m_slots.begin() != end;
        const std::size_t large = m_large;
        for (auto it = m_slots.begin(); it != end; it = m_slots.erase(it)) {
            if (!it->second) continue;
            if (it->second->large()) --m_large;
            passed.push_back(std::move(it->second));
        }
        auto slot = m_slots.find(chain);
        if (slot != m_slots.end()) {
            m_walkerWaiting = true;
            m_walkerWakes.wait(lock, [&] {
                slot = m_slots.find(chain);
                return slot == m_slots.end() || slot->second;
            });
            m_walkerWaiting = false;
            if (slot != m_slots.end()) {
                taken = std::move(slot->second);
                if (taken->large()) --m_large;
                m_slots.erase(slot);
                freed = true;
            }
        }
        // Every listing done is taken out at once, for the walker to go through without
        // the lock; a large one stays, counted.
        for (auto it = m_slots.upper_bound(chain); it != m_slots.end();) {
            if (!it->second || it->second->large()) {
                ++it;
                continue;
            }
            m_mine.emplace_hint(m_mine.end(), it->first, std::move(it->second));
            it = m_slots.erase(it);
            freed = true;
        }
        wake = (freed && listersToWake(kResumeAt)) || (m_large < large && listersToWake(kMaxAhead));
    }
    // Woken once the lock is free: it takes it at once, and the walker soon after. Each
    // wakes the next while there is more (list).
    if (wake) m_listersWake.notify_one();
    // Passed listings, and the folders held for unwanted ones, close here, outside the lock.
    if (taken && taken->folder != folder) taken.reset();
    return taken;
}

void FoldersAhead::list() {
    // The lock is taken once for each folder: its listing handed in, the next one taken.
    std::unique_lock lock(m_mutex);
    std::optional<WalkCursor::Chain> busy;  // the place this thread is listing
    try {
        for (;;) {
            ++m_listersWaiting;
            // Each folder listed ahead holds a descriptor, and the walk's own must never find
            // none left: half of the run's budget is theirs at most. Those that the run lets
            // go of are not told, so a thread waiting for them looks again now and then.
            const auto ready = [&] {
                return m_stopping || (!m_wanted.empty() && m_slots.size() < kMaxAhead &&
                                      m_large < kMaxLargeAhead && !overBudget());
            };
            while (!ready()) {
                if (!m_wanted.empty() && overBudget())
                    m_listersWake.wait_for(lock, kBudgetLooksAgain);
                else
                    m_listersWake.wait(lock);
            }
            --m_listersWaiting;
            if (m_stopping) return;
            auto first = m_wanted.extract(m_wanted.begin());
            if (behind(first.key()) || m_slots.contains(first.key())) continue;
            const WalkCursor::Chain& chain = busy.emplace(std::move(first.key()));
            Wanted wanted = std::move(first.mapped());
            m_slots.try_emplace(chain);
            const std::uint64_t generation = m_generation;
            // One thread wakes the next while there is more to list: never all at once, for
            // the lock.
            const bool more = listersToWake(kMaxAhead);
            lock.unlock();
            if (more) m_listersWake.notify_one();

            std::unique_ptr<WalkCursor::Listed> listed;
            WantedMap next;
            try {
                // A run that ends waits for the walker, and the walker for these threads; each
                // folder's two listings follow each other at once, as on the walker's thread.
                listed = WalkCursor::listAhead(
                    wanted.folder, m_mask,
                    {.parent = wanted.parent, .cancel = &m_closing, .reuseOwnRead = true});
                // Refused for want of descriptors: the walker lists it, as it is.
                if (listed && m_descend.load(std::memory_order_relaxed) &&
                    !listed->subfolders().empty())
                    next = below(wanted.folder, chain, listed->held, listed->subfolders());
            } catch (...) {
                // Out of memory: the walker lists it itself.
                listed.reset();
                next.clear();
            }
            wanted = {};

            lock.lock();
            const auto slot = m_slots.find(chain);
            if (generation == m_generation && slot != m_slots.end()) {
                if (!listed) {
                    m_slots.erase(slot);
                } else {
                    if (!next.empty()) {
                        m_wanted.merge(next);
                        listed->offered = true;
                    }
                    if (listed->large()) ++m_large;
                    slot->second = std::move(listed);
                }
            }
            busy.reset();
            if (m_walkerWaiting) m_walkerWakes.notify_one();
            if (listersToWake(kMaxAhead)) m_listersWake.notify_one();
            if (listed || !next.empty()) {
                // No longer wanted, or already wanted: closed outside the lock.
                lock.unlock();
                listed.reset();
                next.clear();
                lock.lock();
            }
        }
    } catch (...) {
        // Out of memory with the lock held: this thread ends, and the walker lists what
        // it was listing.
        if (!lock.owns_lock()) lock.lock();
        if (busy) m_slots.erase(*busy);
        if (m_walkerWaiting) m_walkerWakes.notify_one();
    }
}

}  // namespace trawlet::search
