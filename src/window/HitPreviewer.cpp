/*
 * Fills the preview pane in two stages. show() reads on the caller's thread within
 * kWindowReadBudget, and only a read that gives up goes into the single slot m_job, which work()
 * empties on its own thread and reads without a budget. Both go through read(), which chooses
 * where to begin and stores the line starts passed in m_places. show(), clear() and the destructor
 * raise m_generation, and a job with an older number is cut short or its lines are dropped.
 */
#include "window/HitPreviewer.h"

#include <QTextEdit>

#include <algorithm>

namespace trawlet::window {
namespace {

// How often a read notes a line start it passes: a preview that begins at a kept place reads
// about this much before the hit's lines, and a GiB file keeps some 16,000 places (256 KiB).
constexpr std::uint64_t kNoteEvery = 64 * 1024;
// Files whose places are kept, the most recently previewed.
constexpr std::size_t kKeptFiles = 16;

}  // namespace

LineStart HitPreviewer::KeptPlaces::nearest(const std::string& file, const search::FileStamp& stamp,
                                            std::int64_t line) {
    std::lock_guard lock(m_mutex);
    for (auto it = m_files.begin(); it != m_files.end(); ++it) {
        if (it->file != file) continue;
        if (it->stamp != stamp) return {};
        m_files.splice(m_files.begin(), m_files, it);
        const auto& starts = m_files.front().starts;
        const auto after =
            std::upper_bound(starts.begin(), starts.end(), line,
                             [](std::int64_t l, const LineStart& start) { return l < start.line; });
        return after == starts.begin() ? LineStart{} : *std::prev(after);
    }
    return {};
}

void HitPreviewer::KeptPlaces::keep(const std::string& file, const search::FileStamp& stamp,
                                    const std::vector<LineStart>& passed) {
    if (passed.empty()) return;
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_files.begin(), m_files.end(),
                           [&](const Places& places) { return places.file == file; });
    if (it == m_files.end() || it->stamp != stamp) {
        // A file's places of another stamp describe a content that is gone.
        if (it != m_files.end()) m_files.erase(it);
        m_files.push_front({file, stamp, {}});
        if (m_files.size() > kKeptFiles) m_files.pop_back();
    } else {
        m_files.splice(m_files.begin(), m_files, it);
    }
    auto& starts = m_files.front().starts;
    starts.insert(starts.end(), passed.begin(), passed.end());
    // Reads of one file can pass the same lines again, and the binary search in nearest() needs
    // the list in line order.
    std::sort(starts.begin(), starts.end(),
              [](const LineStart& a, const LineStart& b) { return a.line < b.line; });
    starts.erase(
        std::unique(starts.begin(), starts.end(),
                    [](const LineStart& a, const LineStart& b) { return a.line == b.line; }),
        starts.end());
}

// m_thread is the last member declared, so all that work() uses is built before the thread starts.
HitPreviewer::HitPreviewer(QTextEdit* pane, QObject* parent)
    : QObject(parent), m_pane(pane), m_thread([this] { work(); }) {}

HitPreviewer::~HitPreviewer() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        // Makes a read in progress give up before its next block, so that join() does not wait for
        // the rest of a big file.
        ++m_generation;
    }
    m_wake.notify_one();
    m_thread.join();
}

PreviewRead HitPreviewer::read(const Job& job, PreviewLimits limits, bool* changed) {
    bool trusted = false;
    // A file that cannot be opened any more has changed too.
    if (changed) *changed = job.searched.has_value();
    const StartAt startAt = [&](const std::optional<search::FileStamp>& opened) {
        trusted = job.searched && opened && *opened == *job.searched;
        if (changed) *changed = job.searched && !trusted;
        if (!trusted) return LineStart{};
        if (job.contextStart != 0)
            return LineStart{std::max<std::int64_t>(job.line - 3, 1), job.contextStart};
        return m_places.nearest(job.file, *opened, std::max<std::int64_t>(job.line - 3, 1));
    };
    limits.noteEvery = kNoteEvery;
    PreviewRead read = readPaneLines(job.file, job.line, startAt, limits, job.encoding);
    // A read that gave up still returns the places it passed, so when show() runs over its budget,
    // the worker's read of the same job can resume near that point.
    if (trusted && read.stamp) m_places.keep(job.file, *read.stamp, read.passed);
    return read;
}

void HitPreviewer::show(const std::string& file, std::int64_t line,
                        std::optional<search::FileStamp> searched, search::FileEncoding encoding,
                        std::uint64_t contextStart) {
    const std::uint64_t generation = ++m_generation;
    Job job{file, std::max<std::int64_t>(line, 0), searched, generation, encoding, contextStart};
    bool changed = false;
    PreviewLimits limits;
    limits.budget = kWindowReadBudget;
    const PreviewRead here = read(job, limits, &changed);
    emit changedSinceSearch(changed);
    if (here.complete) {
        m_pending = false;
        showPaneLines(m_pane, here.lines);
        return;
    }
    // Never the lines of the row before: the pane waits empty.
    m_pending = true;
    m_pane->clear();
    {
        std::lock_guard lock(m_mutex);
        // Replaces a job not yet taken, since only the latest row matters.
        m_job = std::move(job);
    }
    m_wake.notify_one();
}

void HitPreviewer::clear() {
    ++m_generation;
    m_pending = false;
    m_pane->clear();
    emit changedSinceSearch(false);
}

void HitPreviewer::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_quit || m_job.has_value(); });
            if (m_quit) return;
            job = std::move(*m_job);
            // A moved-from optional still holds a value; without the reset the next wait would
            // return at once with a spent job.
            m_job.reset();
        }
        PreviewLimits limits;
        limits.cancelled = [this, generation = job.generation] {
            return m_generation.load() != generation;
        };
        PreviewRead done = read(job, limits, nullptr);
        if (!done.complete) continue;
        QMetaObject::invokeMethod(
            this,
            [this, generation = job.generation, lines = std::move(done.lines)] {
                // A newer show() or clear() may have run between the queuing and this call.
                if (m_generation.load() != generation) return;
                m_pending = false;
                showPaneLines(m_pane, lines);
                emit arrived();
            },
            Qt::QueuedConnection);
    }
}

}  // namespace trawlet::window
