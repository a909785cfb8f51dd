#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "search/WalkCursor.h"

namespace trawlet::search {

// Folders listed for the read-ahead walker by threads of their own, before its cursor gets
// to them: the walker, whom every reader waits for, then only hands out their entries. The
// threads list the sub-folders the cursor offers (listedHere) and, while the walk goes into
// sub-folders, those of every folder they listed, depth first, nearest the walk first; each
// folder as the walk lists it (WalkCursor::listAhead), relative to its parent.
//
// Bounded: at most kMaxAhead folders are being listed or wait, listed, to be taken, and at
// most as many more that the walker took out together to go through without the lock; each
// holds its folder's descriptor. Of those that wait, at most kMaxLargeAhead have more files
// than their listing thread named, and hold the rest of the folder's entries. The threads
// list nothing while the folders held in the process (platform::heldFolders) take half of
// the run's descriptors. A folder whose listing the system refuses for want of descriptors
// is left to the walker. A place the walk has gone past is dropped. Every thread has ended, and
// every listing is closed, when the destructor returns.
class FoldersAhead final : public WalkCursor::Ahead {
public:
    static constexpr std::size_t kMaxAhead = 64;
    // Threads that found no room are woken once this few are left: each wake-up costs the
    // walker a system call.
    static constexpr std::size_t kResumeAt = kMaxAhead / 2;
    // Listed folders of more than WalkCursor::Listed::kPathsAhead files that may wait: the
    // walker's own listing held one such folder at a time.
    static constexpr std::size_t kMaxLargeAhead = 1;

    // `mask` as typed (the folders below the top are listed with its name part); `closing`
    // true gives up every listing under way within milliseconds; `descriptors` the run's
    // budget (platform::descriptorBudget).
    FoldersAhead(std::string_view mask, unsigned threads, const std::atomic<bool>& closing,
                 std::size_t descriptors);
    ~FoldersAhead();
    FoldersAhead(const FoldersAhead&) = delete;
    FoldersAhead& operator=(const FoldersAhead&) = delete;

    unsigned threads() const { return static_cast<unsigned>(m_threads.size()); }
    // Whether the walk goes into sub-folders as far as the walker knows: only then do the
    // threads go below the folders offered to them.
    void descend(bool value);
    // The walk goes on from another place (a rewind): everything listed or wanted goes.
    void clear();

    std::unique_ptr<WalkCursor::Listed> take(const std::string& folder,
                                             const WalkCursor::Chain& chain) override;
    void listedHere(const std::string& folder, const WalkCursor::Chain& chain,
                    const std::shared_ptr<const platform::HeldFolder>& held,
                    const std::vector<std::string>& names) override;

private:
    struct Wanted {
        std::string folder;
        std::shared_ptr<const platform::HeldFolder> parent;
    };

    void list();  // a listing thread
    using WantedMap = std::map<WalkCursor::Chain, Wanted>;
    using ListedMap = std::map<WalkCursor::Chain, std::unique_ptr<WalkCursor::Listed>>;
    // The sub-folders `names` of `folder` at `chain`, as they are wanted (made outside the
    // lock, and merged in under it).
    static WantedMap below(const std::string& folder, const WalkCursor::Chain& chain,
                           const std::shared_ptr<const platform::HeldFolder>& held,
                           const std::vector<std::string>& names);
    // With the lock held: whether threads wait where there is work, and room for it while
    // fewer than `below` folders are being listed or wait to be taken.
    bool listersToWake(std::size_t below) const;
    // Every place below the top is after the top's (empty) chain, m_at before the first take.
    bool behind(const WalkCursor::Chain& chain) const { return chain <= m_at; }
    bool overBudget() const { return platform::heldFolders() >= m_descriptors / 2; }
    static constexpr std::chrono::milliseconds kBudgetLooksAgain{1};

    const std::string m_mask;
    const std::atomic<bool>& m_closing;
    const std::size_t m_descriptors;

    std::mutex m_mutex;
    std::condition_variable m_listersWake, m_walkerWakes;
    WantedMap m_wanted;              // to be listed, the walk's next first
    ListedMap m_slots;               // being listed (null) or listed
    WalkCursor::Chain m_at;          // the place the walker took last
    std::uint64_t m_generation = 0;  // one more at each clear
    // Set by the walker at every batch of steps, so without the lock: a thread that reads
    // it a moment late lists a few folders that the walk may not want.
    std::atomic<bool> m_descend{false};
    bool m_stopping = false;
    bool m_walkerWaiting = false;
    int m_listersWaiting = 0;
    std::size_t m_large = 0;  // listings in m_slots that are large()

    // The walker's own: listings done that it took out of m_slots, in walk order.
    ListedMap m_mine;

    std::vector<std::thread> m_threads;
};

}  // namespace trawlet::search
