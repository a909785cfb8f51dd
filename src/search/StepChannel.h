#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "search/ScanRecord.h"
#include "search/WalkCursor.h"

namespace trawlet::search {

class ReaderRing;
class RowBudget;

// The walker's steps on their way to the run, and what the run tells the walker back: the
// option values that work ahead is made with, and where to walk on from when the sub-folder
// option was not what the walker took it to be (a rewind). Owned by the read-ahead pipeline
// (ReadAheadPipeline): the walker hands its batches over and waits for room here, the run
// takes the steps in order and says which it ran. Each file handed over is queued for the
// readers (ReaderRing) as it is handed over; records made again go there too.
//
// Bounded: the walker waits while the run has not yet run `maxFilesAhead` of the file steps
// handed over, or the steps of kMaxFoldersAhead folders (each holds its folder open, see
// WalkCursor::fileFolder), or while kMaxStepsAhead steps wait to be taken; and, while there
// is work ahead, once the folders held in the process (platform::heldFolders) fill the run's
// descriptors or the paths of the files ahead fill kMaxPathBytesAhead. Owns the one lock
// that guards the hand-over; the row budget's is never taken under it, a record's may be.
class StepChannel {
public:
    static constexpr std::size_t kMaxStepsAhead = 4096;
    static constexpr std::size_t kMaxFoldersAhead = 512;
    // The paths of the files handed over and not yet run, at most: deep down a tree each
    // path is long.
    static constexpr std::size_t kMaxPathBytesAhead = std::size_t{8} << 20;

    struct Rewind {
        WalkCursor::Position position;
        bool value;
    };
    // What the walker goes on with: the run's values as it last published them, and where
    // to walk on from first.
    struct Values {
        std::uint64_t walk = 0;  // the walk the steps made with these belong to
        bool subfolders = false;
        const PublishedOptions* options = nullptr;
        std::optional<Rewind> rewind;
    };

    StepChannel(ReaderRing& ring, RowBudget& rows, const std::atomic<bool>& closing,
                std::size_t maxFilesAhead, std::size_t descriptors)
        : m_ring(ring), m_rows(rows), m_closing(closing), m_maxFilesAhead(maxFilesAhead),
          m_descriptors(descriptors) {}

    // The run's side. `ahead` is always the run's own queue of steps taken and not yet run:
    // work ahead is all of that, then what the walker has not handed over yet.

    // Moves the steps the walker has handed over to the end of `ahead`; waits at most
    // `longest` (forever when it is negative) for there to be one. False when there is none.
    bool take(WalkSteps& ahead, std::chrono::nanoseconds longest);
    // The run has run this step: the walker may go that much further ahead.
    void ran(const WalkStep& step);
    // The values the run read last: work ahead is made under their generation from now on,
    // and records ahead of another generation are made again and queued. False when they
    // were those published already (and `again` is false).
    bool publish(const ScanOptions& options, WalkSteps& ahead, bool again);
    // `options` with their generation, as records point to them: kept as long as the channel
    // lives.
    const PublishedOptions* keep(const ScanOptions& options);
    void publishSubfolders(bool value);
    // The sub-folder option was not what the walker took it to be at `position`: all work
    // ahead goes, and the walker walks on from there with `value`.
    void rewind(WalkCursor::Position position, bool value, WalkSteps& ahead);

    // The walker's side.

    // Waits until the bounds let the walker make more steps (or a rewind came); false when
    // the pipeline closes. With `done`, the walk has handed over its end and only a rewind
    // lets it go on.
    bool waitToWalk(bool done, Values& values);
    // Hands over `steps` made with the values of `walk` (emptied either way): those of a
    // walk a rewind has replaced since are dropped.
    void handOver(std::vector<WalkStep>& steps, std::uint64_t walk);
    // Waits until the run has run every step handed over; false when the pipeline closes or
    // a rewind came first.
    bool waitAllRun();
    // The walk ended early (out of memory): the run meets it as the walk's end.
    void endWalk();

    // With no walker thread, the run makes the steps itself: the values, and the steps made
    // moved to `ahead`, without the lock, which no other thread could take.
    Values valuesHere();
    void takeMade(std::vector<WalkStep>& steps, WalkSteps& ahead);

    // The pipeline closes: every step handed over is cancelled, the walker woken. clear()
    // lets the steps go, once the workers have ended.
    void cancel();
    void clear();

private:
    // `options` with their generation, kept; under the lock.
    const PublishedOptions* numbered(const ScanOptions& options);
    // Adds the steps to those ahead; the files among them.
    std::size_t countAhead(const std::vector<WalkStep>& steps);

    ReaderRing& m_ring;
    RowBudget& m_rows;
    const std::atomic<bool>& m_closing;
    const std::size_t m_maxFilesAhead;
    const std::size_t m_descriptors;

    std::mutex m_mutex;
    std::condition_variable m_runWakes, m_walkerWakes;
    std::vector<WalkStep> m_steps;            // handed over, not yet taken by the run
    std::atomic<bool> m_stepsWaiting{false};  // !m_steps.empty(), for a look without the lock
    std::deque<PublishedOptions> m_kept{PublishedOptions{}};  // every value, never moved
    const PublishedOptions* m_published = &m_kept.front();
    bool m_publishedSubfolders = false;
    std::optional<Rewind> m_rewind;
    std::uint64_t m_walk = 0;  // one more at each rewind
    bool m_runWaiting = false;
    std::chrono::steady_clock::time_point m_runWoken;  // when the walker last woke it
    std::atomic<bool> m_walkerWaiting{false};
    std::atomic<std::size_t> m_filesAhead{0}, m_foldersAhead{0};  // handed over, not yet run
    std::atomic<std::size_t> m_pathBytesAhead{0};                 // of those files
};

}  // namespace trawlet::search
