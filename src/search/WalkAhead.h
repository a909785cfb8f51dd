#pragma once
#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Folders.h"
#include "search/FoldersAhead.h"
#include "search/ScanRecord.h"
#include "search/StepChannel.h"
#include "search/WalkCursor.h"

namespace trawlet::search {

class ReaderRing;

// The walk of a read-ahead run as the walker makes it: the cursor, the folders listed ahead
// for it, the batch of steps being made, handed over through the run's StepChannel. Lives on
// the walker thread (run()), or, where the run has no workers, on the run's own thread, which
// has it make each step as it takes it (takeHere()).
class WalkAhead {
public:
    // The walk of `folder` with `mask` as typed; `listers` threads list folders ahead for
    // it (FoldersAhead); `descriptors` is the run's budget (platform::descriptorBudget).
    // With onRunThread, each step is made when the run asks for it, and each folder is
    // listed for its sub-folder pass when the run has read the option, as one thread does.
    // Its listings are read as `way` says (WalkCursor).
    WalkAhead(const std::string& folder, std::string_view mask, unsigned listers,
              const std::atomic<bool>& closing, std::size_t descriptors, StepChannel& channel,
              ReaderRing& ring, platform::ListingWay way, bool onRunThread);
    WalkAhead(const WalkAhead&) = delete;
    WalkAhead& operator=(const WalkAhead&) = delete;

    // The walker thread's walk, as far as the bounds let it go, handed over in batches that
    // end where the walk is about to list a folder; returns when the pipeline closes.
    void run();
    // On the run's thread: its next step into `ahead`; false when there is none.
    bool takeHere(WalkSteps& ahead);

private:
    // The next batch with `values`, from where the cursor is (or where a rewind puts it), to
    // where the walk is about to list a folder.
    void walkOn(StepChannel::Values& values);
    // The cursor's listing was refused for want of descriptors: waits until the run has run
    // every step handed over (and the listings ahead are let go of); true when it is worth
    // trying again.
    bool descriptorsRefused(int attempt);

    StepChannel& m_channel;
    ReaderRing& m_ring;
    const bool m_onRunThread;
    FoldersAhead m_ahead;
    WalkCursor m_cursor;
    std::vector<WalkStep> m_batch;
    bool m_done = false;
    // On the run's thread, the sub-folder question of the last batch is answered when the
    // run asks for more, with the value it read: no guess, so no rewind.
    bool m_answerDue = false;
};

}  // namespace trawlet::search
