#include "search/ReadAheadPipeline.h"

#include <algorithm>

#include "search/BlockScanner.h"
#include "search/SearchHost.h"
#include "search/TurnClock.h"

namespace trawlet::search {

namespace {

// Each reader holds two blocks of this size (the bytes and their folded form).
constexpr std::size_t kReaderBlock = std::size_t{256} << 10;
// Rows a reader collects before it hands them over.
constexpr std::size_t kRowBatch = 256;
// Steps the walker collects before it hands them over (it hands them over before it lists).
constexpr std::size_t kStepBatch = 64;

// Files the walker may be ahead of the run: enough to keep every reader busy while the run
// waits for one large file.
std::size_t filesAheadFor(unsigned readers) {
    return std::clamp<std::size_t>(std::size_t{64} * readers, 512, 4096);
}

// Counts a folder's start and a file, the steps that the bounds count.
void count(const WalkStep& step, std::size_t& files, std::size_t& folders) {
    if (step.kind == WalkCursor::Step::File)
        ++files;
    else if (step.kind == WalkCursor::Step::Folder)
        ++folders;
}

// A reader gives up its file: the run no longer wants it.
struct Cancelled {};

}  // namespace

// What a reader's scanner reports to: the record's options, its rows. Hands the rows over in
// batches, and waits while too many rows wait for the run.
class ReadAheadPipeline::RecordWriter final : public SearchHost {
public:
    RecordWriter(ReadAheadPipeline& pipeline, ScanRecord& record)
        : m_pipeline(pipeline), m_record(record) {}

    std::string searchText() override { return m_record.options.text; }
    bool caseSensitive() override { return m_record.options.caseSensitive; }
    bool wholeWord() override { return m_record.options.wholeWord; }
    bool searchSubfolders() override { return false; }
    bool stopRequested() override { return m_pipeline.abandoned(m_record); }
    void setStatus(std::string_view) override {}
    void turn() override {}
    void append(std::string_view, std::int64_t line, std::int64_t position) override {
        m_rows.rows.push_back({line, position, 0});
        if (m_rows.rows.size() >= kRowBatch) handOver();
    }
    bool wantsLineText() const override { return m_pipeline.m_lineTexts; }
    void appendWithText(std::string_view, std::int64_t line, std::int64_t position,
                        std::string_view text) override {
        m_rows.rows.push_back({line, position, static_cast<std::uint32_t>(text.size())});
        m_rows.texts.append(text);
        if (m_rows.rows.size() >= kRowBatch) handOver();
    }

    // What was found so far reaches the run; the first time, also what the open gave.
    void handOver() {
        if (m_rows.empty() && m_announced) return;
        std::unique_lock lock(m_pipeline.m_mutex);
        m_pipeline.handOver(lock, m_record, m_rows);
        m_announced = true;
    }

    ScanRows m_rows;

private:
    ReadAheadPipeline& m_pipeline;
    ScanRecord& m_record;
    bool m_announced = false;
};

// The file as a reader scans it: every block first asks whether the run still wants it, and
// hands over the rows found so far.
class ReadAheadPipeline::ReaderSource final : public ByteSource {
public:
    ReaderSource(ByteSource& file, ReadAheadPipeline& pipeline, ScanRecord& record,
                 RecordWriter& writer)
        : m_file(file), m_pipeline(pipeline), m_record(record), m_writer(writer) {}
    std::size_t read(char* into, std::size_t size) override {
        if (m_pipeline.abandoned(m_record)) throw Cancelled();
        if (m_reads++ > 0) m_writer.handOver();
        return m_file.read(into, size);
    }
    bool ended() const override { return m_file.ended(); }

private:
    ByteSource& m_file;
    ReadAheadPipeline& m_pipeline;
    ScanRecord& m_record;
    RecordWriter& m_writer;
    std::size_t m_reads = 0;
};

ReadAheadPipeline::ReadAheadPipeline(const std::string& folder, std::string_view mask,
                                     unsigned readers, bool lineTexts)
    : m_folder(folder), m_mask(mask), m_maxFilesAhead(filesAheadFor(readers)),
      m_lineTexts(lineTexts) {
    try {
        m_walker = std::thread([this] { walk(); });
        for (unsigned i = 0; i < readers; ++i) m_readers.emplace_back([this] { read(); });
    } catch (...) {
        close();
        throw;
    }
}

ReadAheadPipeline::~ReadAheadPipeline() { close(); }

// Waits, the lock held, until ready() or for at most `longest` (forever when negative).
// Whoever makes ready() true with the lock held tells the run through wakeRun().
template <typename Ready>
bool ReadAheadPipeline::runWaits(std::unique_lock<std::mutex>& lock,
                                 std::chrono::nanoseconds longest, Ready ready) {
    if (ready()) return true;
    m_runWaiting = true;
    bool got = true;
    if (longest.count() < 0)
        m_runWakes.wait(lock, ready);
    else
        got = m_runWakes.wait_for(lock, longest, ready);
    m_runWaiting = false;
    return got;
}

void ReadAheadPipeline::wakeRun() {
    if (m_runWaiting) m_runWakes.notify_one();
}

// Rows were taken or dropped; the lock is not held. A reader that waits for room counts
// itself among m_roomWaiters before it looks, so that one of the two always sees the other.
void ReadAheadPipeline::roomMade() {
    if (m_roomWaiters == 0) return;
    std::lock_guard lock(m_mutex);
    m_roomForRows.notify_all();
}

bool ReadAheadPipeline::takeSteps(std::deque<WalkStep>& ahead, std::chrono::nanoseconds longest) {
    std::unique_lock lock(m_mutex);
    if (!runWaits(lock, longest, [&] { return !m_steps.empty(); })) return false;
    for (WalkStep& step : m_steps) ahead.push_back(std::move(step));
    m_steps.clear();
    if (m_walkerWaiting) m_walkerWakes.notify_one();
    return true;
}

void ReadAheadPipeline::ran(const WalkStep& step) {
    if (step.kind == WalkCursor::Step::File)
        --m_filesAhead;
    else if (step.kind == WalkCursor::Step::Folder)
        --m_foldersAhead;
    else
        return;
    // The walker says it waits before it looks at the counts: one of the two sees the other.
    if (m_walkerWaiting) {
        std::lock_guard lock(m_mutex);
        m_walkerWakes.notify_one();
    }
}

ReadAheadPipeline::Opened ReadAheadPipeline::waitOpened(ScanRecord& record,
                                                        std::chrono::nanoseconds longest) {
    if (record.done) return Opened::Yes;
    std::unique_lock lock(m_mutex);
    if (record.state == ScanRecord::State::Waiting) {
        // No reader has got to it: scanning it on the run's thread is quicker than waiting.
        record.state = ScanRecord::State::Taken;
        return Opened::Ours;
    }
    if (!record.current) {
        record.current = true;
        // Its reader may wait for room that rows of later files took.
        if (m_roomWaiters > 0) m_roomForRows.notify_all();
    }
    return runWaits(lock, longest, [&] { return record.opened || record.done; }) ? Opened::Yes
                                                                                 : Opened::NotYet;
}

bool ReadAheadPipeline::takeRows(ScanRecord& record, ScanRows& rows,
                                 std::chrono::nanoseconds longest) {
    if (record.done) {
        // Its reader is gone: nothing changes any more.
        std::swap(rows, record.rows);
        m_rowBytes -= rows.bytes();
        if (!rows.empty()) roomMade();
        return true;
    }
    std::unique_lock lock(m_mutex);
    runWaits(lock, longest, [&] { return !record.rows.empty() || record.done; });
    std::swap(rows, record.rows);
    m_rowBytes -= rows.bytes();
    if (!rows.empty() && m_roomWaiters > 0) m_roomForRows.notify_all();
    // Its reader hands rows over with the lock held: when it is done now, these were the last.
    return record.done;
}

void ReadAheadPipeline::drop(ScanRecord& record) {
    if (record.done) {
        const std::size_t bytes = record.rows.bytes();
        record.rows = {};
        m_rowBytes -= bytes;
        if (bytes) roomMade();
        return;
    }
    std::lock_guard lock(m_mutex);
    dropLocked(record);
}

void ReadAheadPipeline::dropLocked(ScanRecord& record) {
    record.cancelled = true;
    m_rowBytes -= record.rows.bytes();
    record.rows = {};
    if (m_roomWaiters > 0) m_roomForRows.notify_all();
}

void ReadAheadPipeline::publish(const ScanOptions& options, std::deque<WalkStep>& ahead) {
    std::lock_guard lock(m_mutex);
    if (m_started && m_published == options) return;
    m_published = options;
    m_started = true;
    std::deque<std::shared_ptr<ScanRecord>> scans;
    const auto redo = [&](WalkStep& step) {
        if (!step.record) return;
        ScanRecord& record = *step.record;
        if (record.options != options) {
            if (record.state == ScanRecord::State::Waiting) {
                record.options = options;
            } else {
                dropLocked(record);
                step.record = std::make_shared<ScanRecord>(record.path, record.folder, options);
            }
        }
        if (step.record->state == ScanRecord::State::Waiting) scans.push_back(step.record);
    };
    for (WalkStep& step : ahead) redo(step);
    for (WalkStep& step : m_steps) redo(step);
    m_scans.swap(scans);
    if (m_readersWaiting > 0) m_readerWakes.notify_all();
}

void ReadAheadPipeline::publishSubfolders(bool value) {
    std::lock_guard lock(m_mutex);
    m_publishedSubfolders = value;
}

void ReadAheadPipeline::rewind(WalkCursor::Position position, bool value,
                               std::deque<WalkStep>& ahead) {
    std::deque<WalkStep> dropped;
    {
        std::lock_guard lock(m_mutex);
        dropped.swap(ahead);
        for (WalkStep& step : m_steps) dropped.push_back(std::move(step));
        m_steps.clear();
        std::size_t files = 0, folders = 0;
        for (WalkStep& step : dropped) {
            if (step.record) dropLocked(*step.record);
            count(step, files, folders);
        }
        m_filesAhead -= files;
        m_foldersAhead -= folders;
        m_scans.clear();
        m_rewind = Rewind{std::move(position), value};
        ++m_generation;
        m_publishedSubfolders = value;
        if (m_walkerWaiting) m_walkerWakes.notify_one();
    }
    // The dropped steps' listings close here, outside the lock.
}

// Needs the lock. Moves `rows` into the record once there is room for them; what the open
// gave is known from now on.
void ReadAheadPipeline::handOver(std::unique_lock<std::mutex>& lock, ScanRecord& record,
                                 ScanRows& rows) {
    const std::size_t bytes = rows.bytes();
    const auto room = [&] {
        if (abandoned(record)) return true;
        // The run takes the rows of its current file as they come, so those never wait for
        // the rows of later files: the run could not get past them.
        if (record.current) return record.rows.rows.size() < kMaxCurrentRows;
        return m_rowBytes + bytes <= kMaxRowBytesAhead;
    };
    if (!room()) {
        ++m_roomWaiters;
        while (!room()) m_roomForRows.wait(lock);
        --m_roomWaiters;
    }
    if (abandoned(record)) {
        rows.clear();
        return;
    }
    record.opened = true;
    if (!rows.empty()) {
        record.rows.append(rows);
        m_rowBytes += bytes;
        rows.clear();
    }
    if (record.current) wakeRun();
}

void ReadAheadPipeline::finish(ScanRecord& record, RecordWriter& writer) {
    if (abandoned(record)) return;
    if (writer.m_rows.empty()) {
        // Nothing left to hand over: no lock, unless the run waits for it. The run says so
        // before it looks at `done`, and this looks after setting it: one sees the other.
        record.done = true;
        if (record.current && m_runWaiting) {
            std::lock_guard lock(m_mutex);
            m_runWakes.notify_one();
        }
        return;
    }
    std::unique_lock lock(m_mutex);
    handOver(lock, record, writer.m_rows);
    record.done = true;
    wakeRun();
}

// The file failed: the rows found before stay, then the failure.
void ReadAheadPipeline::fail(ScanRecord& record, RecordWriter& writer,
                             std::exception_ptr ScanRecord::*failure, std::exception_ptr error) {
    std::unique_lock lock(m_mutex);
    handOver(lock, record, writer.m_rows);
    record.*failure = std::move(error);
    record.opened = true;
    record.done = true;
    wakeRun();
}

void ReadAheadPipeline::close() {
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
        for (WalkStep& step : m_steps)
            if (step.record) step.record->cancelled = true;
        m_walkerWakes.notify_all();
        m_readerWakes.notify_all();
        m_roomForRows.notify_all();
    }
    if (m_walker.joinable()) m_walker.join();
    for (std::thread& reader : m_readers)
        if (reader.joinable()) reader.join();
    m_readers.clear();
    // The steps' listings and held folders close with them, on this thread.
    m_steps.clear();
    m_scans.clear();
    m_rewind.reset();
}

// The walker thread: the walk ahead of the run, as far as the bounds let it go, handed over
// in batches that end where the walk is about to list a folder.
void ReadAheadPipeline::walk() {
    try {
        WalkCursor cursor(m_folder, m_mask, true);
        std::vector<WalkStep> batch;
        bool done = false;
        for (;;) {
            std::uint64_t generation;
            bool subfolders;
            ScanOptions options;
            {
                std::unique_lock lock(m_mutex);
                m_walkerWaiting = true;
                m_walkerWakes.wait(lock, [&] {
                    return m_closing || m_rewind ||
                           (!done && m_steps.size() < kMaxStepsAhead &&
                            m_filesAhead < m_maxFilesAhead && m_foldersAhead < kMaxFoldersAhead);
                });
                m_walkerWaiting = false;
                if (m_closing) return;
                if (m_rewind) {
                    cursor.resume(std::move(m_rewind->position), m_rewind->value);
                    m_rewind.reset();
                    done = false;
                }
                generation = m_generation;
                subfolders = m_publishedSubfolders;
                options = m_published;
            }
            bool answer = false;
            for (;;) {
                WalkStep step;
                step.kind = cursor.next();
                switch (step.kind) {
                case WalkCursor::Step::Folder: step.child = cursor.child(); break;
                case WalkCursor::Step::File:
                    step.record =
                        std::make_shared<ScanRecord>(cursor.path(), cursor.fileFolder(), options);
                    break;
                case WalkCursor::Step::Subfolders:
                    step.assumed = subfolders;
                    step.position = cursor.position();
                    answer = true;
                    break;
                case WalkCursor::Step::Done: done = true; break;
                }
                const bool listsNext = step.kind != WalkCursor::Step::File;
                batch.push_back(std::move(step));
                if (listsNext || batch.size() >= kStepBatch) break;
            }
            handOverSteps(batch, generation);
            if (answer) cursor.answer(subfolders);
        }
    } catch (...) {
        // Out of memory in the walk: the run meets it as the walk's end. Nothing else throws
        // here; a listing that fails lists nothing, as in the single walk.
        std::lock_guard lock(m_mutex);
        m_steps.emplace_back();
        wakeRun();
    }
}

void ReadAheadPipeline::handOverSteps(std::vector<WalkStep>& steps, std::uint64_t generation) {
    std::vector<WalkStep> stale;
    {
        std::lock_guard lock(m_mutex);
        // A rewind that came meanwhile has made these steps no longer the walk's.
        if (generation != m_generation) {
            stale.swap(steps);
        } else {
            std::size_t files = 0, folders = 0;
            for (WalkStep& step : steps) {
                if (step.record) m_scans.push_back(step.record);
                count(step, files, folders);
                m_steps.push_back(std::move(step));
            }
            m_filesAhead += files;
            m_foldersAhead += folders;
            // One reader is woken here; it wakes the next if there is more (read()), so that
            // the walker, which the others wait for, spends no time on waking them all.
            if (files > 0 && m_readersWaiting > 0) m_readerWakes.notify_one();
            wakeRun();
        }
    }
    steps.clear();
}

// A reader thread: the files of the steps in walk order, one at a time.
void ReadAheadPipeline::read() {
    BlockScanner scanner(kReaderBlock);
    TurnClock never(TurnClock::kNever);
    for (;;) {
        std::shared_ptr<ScanRecord> record;
        {
            std::unique_lock lock(m_mutex);
            for (;;) {
                // Nothing is scanned before the run has read the search text once.
                while (!m_closing && !(m_started && !m_scans.empty())) {
                    ++m_readersWaiting;
                    m_readerWakes.wait(lock);
                    --m_readersWaiting;
                }
                if (m_closing) return;
                record = std::move(m_scans.front());
                m_scans.pop_front();
                if (record->state == ScanRecord::State::Waiting && !record->cancelled) break;
                record.reset();
            }
            record->state = ScanRecord::State::Taken;
            if (!m_scans.empty() && m_readersWaiting > 0) m_readerWakes.notify_one();
        }
        scan(*record, scanner, never);
    }
}

void ReadAheadPipeline::scan(ScanRecord& record, BlockScanner& scanner, TurnClock& never) {
    // Opened where the walk listed it: relative to that folder, as the walk's own thread would.
    platform::openFilesIn(record.folder);
    struct Unborrow {
        ~Unborrow() { platform::openFilesIn(nullptr); }
    } unborrow;
    RecordWriter writer(*this, record);
    std::optional<SearchedFile> file;
    try {
        file.emplace(record.path);
    } catch (...) {
        fail(record, writer, &ScanRecord::openFailure, std::current_exception());
        return;
    }
    try {
        // Known to the run with the first rows handed over, or when the record is done.
        record.regular = file->regular();
        if (record.regular) {
            record.identity = file->identity();
            ReaderSource source(*file, *this, record, writer);
            scanner.scan(source, writer, record.path, record.options.text, never);
        }
    } catch (const Cancelled&) {
        return;
    } catch (...) {
        fail(record, writer, &ScanRecord::readFailure, std::current_exception());
        return;
    }
    if (abandoned(record)) return;
    try {
        file->close();
    } catch (...) {
        fail(record, writer, &ScanRecord::closeFailure, std::current_exception());
        return;
    }
    finish(record, writer);
}

}  // namespace trawlet::search
