#include "search/StepChannel.h"

#include <algorithm>

#include "platform/win32.h"
#include "search/ReaderRing.h"
#include "search/RowBudget.h"
#include "search/Waiting.h"

namespace trawlet::search {

namespace {

// The run waiting for steps looks again at least this often, and is woken at once when this
// many steps wait for it.
constexpr std::chrono::microseconds kRunLooksAgain(500);
constexpr std::size_t kWakeRunAt = 256;
// While the folders held bound the walker, it looks at them again this often.
constexpr std::chrono::milliseconds kBudgetLooksAgain{1};

// Counts a folder's start and a file, the steps that the bounds count.
void count(const WalkStep& step, std::size_t& files, std::size_t& folders) {
    if (step.kind == WalkCursor::Step::File)
        ++files;
    else if (step.kind == WalkCursor::Step::Folder)
        ++folders;
}

}  // namespace

bool StepChannel::take(WalkSteps& ahead, std::chrono::nanoseconds longest) {
    spinUntil([&] { return m_stepsWaiting.load(std::memory_order_relaxed); });
    std::unique_lock lock(m_mutex);
    m_runWaiting = true;
    // The walker does not wake the run for every few steps (handOver): the run looks again
    // at least every kRunLooksAgain.
    const auto until = std::chrono::steady_clock::now() + longest;
    bool got;
    for (;;) {
        std::chrono::nanoseconds wait = kRunLooksAgain;
        if (longest.count() >= 0)
            wait =
                std::min<std::chrono::nanoseconds>(wait, until - std::chrono::steady_clock::now());
        got = m_runWakes.wait_for(lock, std::max<std::chrono::nanoseconds>(wait, {}),
                                  [&] { return !m_steps.empty(); });
        if (got || (longest.count() >= 0 && std::chrono::steady_clock::now() >= until)) break;
    }
    m_runWaiting = false;
    if (!got) return false;
    // The run's steps are all run: theirs is an empty vector that keeps its room.
    ahead.steps.clear();
    ahead.steps.swap(m_steps);
    ahead.next = 0;
    m_stepsWaiting = false;
    if (m_walkerWaiting) m_walkerWakes.notify_one();
    return true;
}

void StepChannel::ran(const WalkStep& step) {
    if (step.kind == WalkCursor::Step::File) {
        m_pathBytesAhead -= step.record->path.size();
        --m_filesAhead;
    } else if (step.kind == WalkCursor::Step::Folder) {
        --m_foldersAhead;
        // Folders the readers let go of last, closed in the process's table, and the files
        // this thread closed: as the single walk closes them with each folder's listing.
        platform::closeFilesNow();
    } else {
        return;
    }
    // The walker says it waits before it looks at the counts: one of the two sees the other.
    if (m_walkerWaiting) {
        std::lock_guard lock(m_mutex);
        m_walkerWakes.notify_one();
    }
}

bool StepChannel::publish(const ScanOptions& options, WalkSteps& ahead, bool again) {
    bool room = false;
    {
        std::lock_guard lock(m_mutex);
        if (!again && *m_published == options) return false;
        m_published = numbered(options);
        const auto redo = [&](WalkStep& step) {
            if (!step.record || step.record->generation() == m_published->generation) return;
            ScanRecord& stale = *step.record;
            stale.cancelled = true;
            room = m_rows.dropRows(stale) || room;
            step.record = std::make_shared<ScanRecord>(stale.path, stale.folder, m_published,
                                                       stale.regularByListing);
            m_ring.push(step.record);
        };
        for (WalkStep& step : ahead) redo(step);
        for (WalkStep& step : m_steps) redo(step);
    }
    if (room) m_rows.roomMade();
    return true;
}

const PublishedOptions* StepChannel::keep(const ScanOptions& options) {
    std::lock_guard lock(m_mutex);
    return numbered(options);
}

const PublishedOptions* StepChannel::numbered(const ScanOptions& options) {
    if (*m_published == options) return m_published;
    // A run publishes a few values at most, one each time its host's options change.
    for (const PublishedOptions& kept : m_kept)
        if (static_cast<const ScanOptions&>(kept) == options) return &kept;
    PublishedOptions& added = m_kept.emplace_back();
    static_cast<ScanOptions&>(added) = options;
    added.generation = m_kept.size() - 1;
    return &added;
}

void StepChannel::publishSubfolders(bool value) {
    std::lock_guard lock(m_mutex);
    m_publishedSubfolders = value;
}

void StepChannel::rewind(WalkCursor::Position position, bool value, WalkSteps& ahead) {
    std::vector<WalkStep> dropped;
    bool room = false;
    {
        std::lock_guard lock(m_mutex);
        for (WalkStep& step : ahead) dropped.push_back(std::move(step));
        ahead.steps.clear();
        ahead.next = 0;
        for (WalkStep& step : m_steps) dropped.push_back(std::move(step));
        m_steps.clear();
        std::size_t files = 0, folders = 0, pathBytes = 0;
        for (WalkStep& step : dropped) {
            if (step.record) {
                step.record->cancelled = true;
                room = m_rows.dropRows(*step.record) || room;
                pathBytes += step.record->path.size();
            }
            count(step, files, folders);
        }
        m_pathBytesAhead -= pathBytes;
        m_filesAhead -= files;
        m_foldersAhead -= folders;
        m_rewind = Rewind{std::move(position), value};
        ++m_walk;
        m_publishedSubfolders = value;
        if (m_walkerWaiting) m_walkerWakes.notify_one();
    }
    if (room) m_rows.roomMade();
    // The dropped steps' listings close here, outside the lock.
}

bool StepChannel::waitToWalk(bool done, Values& values) {
    std::unique_lock lock(m_mutex);
    m_walkerWaiting = true;
    // The folders held count down on whichever thread lets go of them last, without a word
    // to this one: while they bound it, it looks again now and then. With nothing ahead they
    // bound nothing: the walker goes on as one thread would.
    bool overBudget = false;
    const auto ready = [&] {
        if (m_closing || m_rewind) return true;
        if (done || m_steps.size() >= kMaxStepsAhead || m_filesAhead >= m_maxFilesAhead ||
            m_foldersAhead >= kMaxFoldersAhead)
            return false;
        overBudget =
            (m_filesAhead > 0 || m_foldersAhead > 0) &&
            (m_pathBytesAhead >= kMaxPathBytesAhead || platform::heldFolders() >= m_descriptors);
        return !overBudget;
    };
    while (!ready()) {
        if (overBudget)
            m_walkerWakes.wait_for(lock, kBudgetLooksAgain);
        else
            m_walkerWakes.wait(lock);
    }
    m_walkerWaiting = false;
    if (!m_closing && !m_rewind && m_filesAhead == 0 && platform::heldFolders() >= m_descriptors) {
        // Every file handed over has run: those still in the ring, which the run took before
        // any reader did, only hold their folders.
        m_ring.clear();
        platform::closeLeftDescriptors();
    }
    if (m_closing) return false;
    values = valuesHere();
    return true;
}

void StepChannel::handOver(std::vector<WalkStep>& steps, std::uint64_t walk) {
    std::vector<WalkStep> stale;
    bool files = false;
    {
        std::lock_guard lock(m_mutex);
        // A rewind that came meanwhile has made these steps no longer the walk's.
        if (walk != m_walk) {
            stale.swap(steps);
        } else {
            for (WalkStep& step : steps)
                if (step.record) m_ring.push(step.record);
            files = countAhead(steps) > 0;
            for (WalkStep& step : steps) m_steps.push_back(std::move(step));
            m_stepsWaiting = !m_steps.empty();
            // The run catches up quickly, and it looks again by itself after a moment: waking
            // it for a folder's few steps would cost the walker, whom everyone waits for, more
            // than the run's moment of lag.
            if (m_runWaiting) {
                const auto now = std::chrono::steady_clock::now();
                if (m_steps.size() >= kWakeRunAt || now - m_runWoken >= kRunLooksAgain ||
                    m_steps.back().kind == WalkCursor::Step::Done) {
                    m_runWakes.notify_one();
                    m_runWoken = now;
                }
            }
        }
    }
    steps.clear();
    // At most one reader is woken, and none while those awake have enough to do; each wakes
    // the next if there is more, so that the walker, whom the others wait for, spends little
    // time on waking them.
    if (files) m_ring.wake(false, true);
}

bool StepChannel::waitAllRun() {
    std::unique_lock lock(m_mutex);
    m_walkerWaiting = true;
    m_walkerWakes.wait(
        lock, [&] { return m_closing || m_rewind || (m_filesAhead == 0 && m_foldersAhead == 0); });
    m_walkerWaiting = false;
    return !m_closing && !m_rewind;
}

void StepChannel::endWalk() {
    std::lock_guard lock(m_mutex);
    m_steps.emplace_back();
    m_stepsWaiting = true;
    m_runWakes.notify_one();
}

StepChannel::Values StepChannel::valuesHere() {
    Values values{m_walk, m_publishedSubfolders, m_published, std::move(m_rewind)};
    m_rewind.reset();
    return values;
}

void StepChannel::takeMade(std::vector<WalkStep>& steps, WalkSteps& ahead) {
    countAhead(steps);
    ahead.steps.clear();
    ahead.steps.swap(steps);
    ahead.next = 0;
}

std::size_t StepChannel::countAhead(const std::vector<WalkStep>& steps) {
    std::size_t files = 0, folders = 0, pathBytes = 0;
    for (const WalkStep& step : steps) {
        if (step.record) pathBytes += step.record->path.size();
        count(step, files, folders);
    }
    m_pathBytesAhead += pathBytes;
    m_filesAhead += files;
    m_foldersAhead += folders;
    return files;
}

void StepChannel::cancel() {
    std::lock_guard lock(m_mutex);
    for (WalkStep& step : m_steps)
        if (step.record) step.record->cancelled = true;
    m_walkerWakes.notify_all();
}

void StepChannel::clear() {
    m_steps.clear();
    m_rewind.reset();
}

}  // namespace trawlet::search
