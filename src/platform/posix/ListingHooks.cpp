/*
 * Passes what tests set on to the posix listings: the reuse rules go straight to KeptSnapshot,
 * while the progress hook waits in one process-wide object from which a listing fetches its own
 * copy.
 */
#include "platform/posix/ListingHooks.h"

#include <mutex>
#include <utility>

#include "platform/posix/ListingSnapshot.h"

namespace trawlet::platform::posix {

namespace {

// The tests' hook (setListingProgress).
class ListingProgress {
public:
    static ListingProgress& instance() {
        static ListingProgress* progress = new ListingProgress;
        return *progress;
    }
    void set(ListingProgressHook hook) {
        std::lock_guard lock(m_mutex);
        m_hook = std::move(hook);
        m_set = static_cast<bool>(m_hook);
    }
    // The hook for one listing; empty, and no lock taken, when there is none.
    ListingProgressHook get() {
        // The flag is read without the lock, so a hook cleared right after it yields an empty
        // copy. Returning a copy lets the hook run with the lock free.
        if (!m_set) return {};
        std::lock_guard lock(m_mutex);
        return m_hook;
    }

private:
    std::mutex m_mutex;
    ListingProgressHook m_hook;
    std::atomic<bool> m_set{false};
};

}  // namespace

void setListingReuse(const ListingReuse& rules) { KeptSnapshot::setRules(rules); }

std::uint64_t reusedListings() { return KeptSnapshot::reused(); }

void setListingProgress(ListingProgressHook progress) {
    ListingProgress::instance().set(std::move(progress));
}

ListingProgressHook listingProgress() { return ListingProgress::instance().get(); }

}  // namespace trawlet::platform::posix
