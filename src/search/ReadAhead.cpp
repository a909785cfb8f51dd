#include "search/ReadAhead.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/win32.h"
#include "search/BlockScanner.h"
#include "search/EInOutError.h"
#include "search/LinesAfter.h"
#include "search/SearchedFile.h"
#include "search/TurnClock.h"
#include "search/WalkCursor.h"

namespace trawlet::search {

namespace {

constexpr unsigned kMaxReaders = 64;
// Each reader holds two blocks of this size (the bytes and their folded form).
constexpr std::size_t kReaderBlock = std::size_t{256} << 10;
// Listed steps the walker may be ahead of the run (folders without files are steps too).
constexpr std::size_t kMaxStepsAhead = 4096;
// Found rows the readers may hold for the files after the one the run is at...
constexpr std::size_t kMaxRowBytesAhead = std::size_t{16} << 20;
// ... and rows of that one that the run has not taken yet.
constexpr std::size_t kMaxCurrentRows = std::size_t{1} << 16;
// Rows a reader collects before it hands them over.
constexpr std::size_t kRowBatch = 256;
// While it waits, the window gets a turn at least this often.
constexpr std::chrono::milliseconds kLongestWait(10);

// Files the walker may be ahead of the run: enough to keep every reader busy past a slow
// file, few enough that their folders' descriptors stay well within the process's limit.
std::size_t filesAheadFor(unsigned readers) {
    return std::clamp<std::size_t>(std::size_t{8} * readers, 32, 256);
}

// The values a file's scan depends on: the search text as read at the file's start, the case
// and whole-word options as read at the start of its scan.
struct ScanOptions {
    std::string text;
    bool caseSensitive = false;
    bool wholeWord = false;
    bool operator==(const ScanOptions&) const = default;
};

struct ScanRow {
    std::int64_t line;
    std::int64_t position;
};

// One file of the walk as a reader scans it ahead of the run, with the options of its time.
// Shared by the walk's step, the reader and the run; `path`, `folder` are fixed, the rest is
// under the pipeline's lock (`options` changes only while no one scans the file).
struct Record {
    Record(std::string path, std::shared_ptr<const platform::HeldFolder> folder,
           ScanOptions options)
        : path(std::move(path)), folder(std::move(folder)), options(std::move(options)) {}

    enum class State { Waiting, Taken, Done };

    const std::string path;
    const std::shared_ptr<const platform::HeldFolder> folder;
    ScanOptions options;
    State state = State::Waiting;  // Taken: by a reader, or by the run itself
    bool opened = false;           // the open's outcome below is known
    bool regular = false;
    std::optional<FileIdentity> identity;
    std::exception_ptr openFailure, readFailure, closeFailure;
    std::vector<ScanRow> rows;  // found, not yet taken by the run
    bool current = false;       // the run is at this file
    std::atomic<bool> cancelled{false};
};

// One step of the walk as the walker took it.
struct Step {
    WalkCursor::Step kind = WalkCursor::Step::Done;
    bool child = false;              // Folder: a sub-folder, not the top
    std::shared_ptr<Record> record;  // File
    bool assumed = false;            // Subfolders: the answer the walker went on with
    WalkCursor::Position position;   // Subfolders: where to walk on from with the other one
};

// A reader gave up its file: the run no longer wants it.
struct Cancelled {};

// The file a reader opened, as the run shows it to the host's acceptFile.
class ReadAheadFile final : public OpenedFile {
public:
    explicit ReadAheadFile(std::optional<FileIdentity> identity) : m_identity(identity) {}
    std::optional<FileIdentity> identity() const override { return m_identity; }

private:
    std::optional<FileIdentity> m_identity;
};

// Lends a held folder to this thread for as long as it lives.
class OpenFilesIn {
public:
    explicit OpenFilesIn(std::shared_ptr<const platform::HeldFolder> folder) {
        platform::openFilesIn(std::move(folder));
    }
    ~OpenFilesIn() { platform::openFilesIn(nullptr); }
    OpenFilesIn(const OpenFilesIn&) = delete;
    OpenFilesIn& operator=(const OpenFilesIn&) = delete;
};

// The workers and what they share: the walker thread, the readers, the steps listed ahead and
// the records of their files. The run (ReadAheadRun) takes the steps in order from the front.
class Pipeline {
public:
    Pipeline(const std::string& folder, std::string_view mask, unsigned readers)
        : m_folder(folder), m_mask(mask), m_filesAhead(filesAheadFor(readers)) {
        try {
            m_walker = std::thread([this] { walk(); });
            for (unsigned i = 0; i < readers; ++i) m_readers.emplace_back([this] { read(); });
        } catch (...) {
            close();
            throw;
        }
    }
    ~Pipeline() { close(); }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    std::mutex& mutex() { return m_mutex; }
    // Whoever the run waits for tells it here.
    std::condition_variable& runWakes() { return m_runWakes; }

    // The run's side; each takes the lock itself unless it says it needs it held.

    // Moves the next step into `step` and makes its file the current one; false when the
    // walker has not got there yet. Needs the lock.
    bool takeStep(Step& step) {
        if (m_steps.empty()) return false;
        step = std::move(m_steps.front());
        m_steps.pop_front();
        if (step.record) {
            --m_filesQueued;
            step.record->current = true;
            m_roomForRows.notify_all();
        }
        m_walkerWakes.notify_one();
        return true;
    }

    // The run scans this file itself, or the reader has opened it. Needs the lock.
    static bool ready(const Record& record) {
        return record.opened || record.state == Record::State::Waiting;
    }
    // Takes the rows found so far out of the current record; true once they are all. Needs
    // the lock.
    bool takeRows(Record& record, std::vector<ScanRow>& into) {
        into.swap(record.rows);
        record.rows.clear();
        m_rowBytes -= into.size() * sizeof(ScanRow);
        if (!into.empty()) m_roomForRows.notify_all();
        return record.state == Record::State::Done;
    }

    // No reader is to work on this record any more; its rows are dropped.
    void drop(Record& record) {
        std::lock_guard lock(m_mutex);
        dropLocked(record);
    }

    // The values the run saw last: what work ahead is made with from now on. Work ahead made
    // with other values is made again.
    void publish(const ScanOptions& options) {
        std::lock_guard lock(m_mutex);
        if (m_started && m_published == options) return;
        m_published = options;
        m_started = true;
        std::deque<std::shared_ptr<Record>> scans;
        for (Step& step : m_steps) {
            if (!step.record) continue;
            Record& record = *step.record;
            if (record.options != options) {
                if (record.state == Record::State::Waiting) {
                    record.options = options;
                } else {
                    dropLocked(record);
                    step.record = std::make_shared<Record>(record.path, record.folder, options);
                }
            }
            if (step.record->state == Record::State::Waiting) scans.push_back(step.record);
        }
        m_scans.swap(scans);
        m_readerWakes.notify_all();
    }

    // The run found the sub-folder option other than the walker had taken it at `position`:
    // everything after that step is dropped, and the walker goes on from there with `value`.
    void rewind(WalkCursor::Position position, bool value) {
        std::deque<Step> dropped;
        {
            std::lock_guard lock(m_mutex);
            for (Step& step : m_steps)
                if (step.record) dropLocked(*step.record);
            dropped.swap(m_steps);
            m_scans.clear();
            m_filesQueued = 0;
            m_rewind = Rewind{std::move(position), value};
            ++m_generation;
            m_publishedSubfolders = value;
            m_walkerWakes.notify_one();
        }
        // The dropped steps' listings close here, outside the lock.
    }

    void publishSubfolders(bool value) {
        std::lock_guard lock(m_mutex);
        m_publishedSubfolders = value;
    }

private:
    struct Rewind {
        WalkCursor::Position position;
        bool value;
    };

    // What a reader's scanner reports to: the record's options, its rows. Hands the rows over
    // in batches, and waits while too many rows wait for the run.
    class RecordWriter final : public SearchHost {
    public:
        RecordWriter(Pipeline& pipeline, Record& record) : m_pipeline(pipeline), m_record(record) {}

        std::string searchText() override { return m_record.options.text; }
        bool caseSensitive() override { return m_record.options.caseSensitive; }
        bool wholeWord() override { return m_record.options.wholeWord; }
        bool searchSubfolders() override { return false; }
        bool stopRequested() override { return m_pipeline.abandoned(m_record); }
        void setStatus(std::string_view) override {}
        void turn() override {}
        void append(std::string_view, std::int64_t line, std::int64_t position) override {
            m_rows.push_back({line, position});
            if (m_rows.size() >= kRowBatch) handOver();
        }

        // Before each block after the first: what was found so far reaches the run.
        void handOver() {
            std::unique_lock lock(m_pipeline.m_mutex);
            m_pipeline.handOver(lock, m_record, m_rows);
        }

    private:
        Pipeline& m_pipeline;
        Record& m_record;
        std::vector<ScanRow> m_rows;
        friend class Pipeline;
    };

    // The file a reader scans: every block first asks whether the run still wants it, and
    // hands over the rows found so far.
    class ReaderSource final : public ByteSource {
    public:
        ReaderSource(ByteSource& file, Pipeline& pipeline, Record& record, RecordWriter& writer)
            : m_file(file), m_pipeline(pipeline), m_record(record), m_writer(writer) {}
        std::size_t read(char* into, std::size_t size) override {
            if (m_pipeline.abandoned(m_record)) throw Cancelled();
            if (m_reads++ > 0) m_writer.handOver();
            return m_file.read(into, size);
        }
        bool ended() const override { return m_file.ended(); }

    private:
        ByteSource& m_file;
        Pipeline& m_pipeline;
        Record& m_record;
        RecordWriter& m_writer;
        std::size_t m_reads = 0;
    };

    bool abandoned(const Record& record) const {
        return record.cancelled.load(std::memory_order_relaxed) ||
               m_closing.load(std::memory_order_relaxed);
    }

    void dropLocked(Record& record) {
        record.cancelled = true;
        m_rowBytes -= record.rows.size() * sizeof(ScanRow);
        record.rows.clear();
        record.rows.shrink_to_fit();
        m_roomForRows.notify_all();
    }

    // Needs the lock. Moves `rows` into the record once there is room for them; the record's
    // open is known from now on.
    void handOver(std::unique_lock<std::mutex>& lock, Record& record, std::vector<ScanRow>& rows) {
        const std::size_t bytes = rows.size() * sizeof(ScanRow);
        m_roomForRows.wait(lock, [&] {
            if (abandoned(record)) return true;
            // The run takes the rows of its current file as they come, so those never wait
            // for the rows of later files: the run could not get past them.
            if (record.current) return record.rows.size() < kMaxCurrentRows;
            return m_rowBytes + bytes <= kMaxRowBytesAhead;
        });
        if (abandoned(record)) {
            rows.clear();
            return;
        }
        record.opened = true;
        if (!rows.empty()) {
            record.rows.insert(record.rows.end(), rows.begin(), rows.end());
            m_rowBytes += bytes;
            rows.clear();
        }
        if (record.current) m_runWakes.notify_one();
    }

    void finish(Record& record, RecordWriter& writer) {
        std::unique_lock lock(m_mutex);
        handOver(lock, record, writer.m_rows);
        record.state = Record::State::Done;
        if (record.current) m_runWakes.notify_one();
    }

    // The file failed: the rows found before stay, then the failure.
    void fail(Record& record, RecordWriter& writer, std::exception_ptr Record::*failure,
              std::exception_ptr error) {
        std::unique_lock lock(m_mutex);
        handOver(lock, record, writer.m_rows);
        record.*failure = std::move(error);
        record.opened = true;
        record.state = Record::State::Done;
        if (record.current) m_runWakes.notify_one();
    }

    void close() {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
            for (Step& step : m_steps)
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
    }

    // The walker thread: the walk ahead of the run, as far as the bounds let it go.
    void walk() {
        try {
            WalkCursor cursor(m_folder, m_mask, true);
            std::unique_lock lock(m_mutex);
            bool done = false;
            for (;;) {
                m_walkerWakes.wait(lock, [&] {
                    return m_closing || m_rewind ||
                           (!done && m_steps.size() < kMaxStepsAhead &&
                            m_filesQueued < m_filesAhead);
                });
                if (m_closing) return;
                if (m_rewind) {
                    cursor.resume(std::move(m_rewind->position), m_rewind->value);
                    m_rewind.reset();
                    done = false;
                }
                const std::uint64_t generation = m_generation;
                const bool subfolders = m_publishedSubfolders;
                const ScanOptions options = m_published;
                lock.unlock();

                Step step;
                step.kind = cursor.next();
                switch (step.kind) {
                case WalkCursor::Step::Folder: step.child = cursor.child(); break;
                case WalkCursor::Step::File:
                    step.record =
                        std::make_shared<Record>(cursor.path(), cursor.fileFolder(), options);
                    break;
                case WalkCursor::Step::Subfolders:
                    step.assumed = subfolders;
                    step.position = cursor.position();
                    cursor.answer(subfolders);
                    break;
                case WalkCursor::Step::Done: done = true; break;
                }

                lock.lock();
                // A rewind that came meanwhile has made this step no longer the walk's.
                if (generation != m_generation) continue;
                if (step.record) {
                    m_scans.push_back(step.record);
                    ++m_filesQueued;
                    m_readerWakes.notify_one();
                }
                m_steps.push_back(std::move(step));
                m_runWakes.notify_one();
            }
        } catch (...) {
            // Out of memory in the walk: the run meets it as the walk's end. Nothing else
            // throws here; a listing that fails lists nothing, as in the single walk.
            std::lock_guard lock(m_mutex);
            Step end;
            m_steps.push_back(std::move(end));
            m_runWakes.notify_one();
        }
    }

    // A reader thread: the files of the steps in walk order, one at a time.
    void read() {
        BlockScanner scanner(kReaderBlock);
        TurnClock never(TurnClock::kNever);
        for (;;) {
            std::shared_ptr<Record> record;
            {
                std::unique_lock lock(m_mutex);
                for (;;) {
                    // Nothing is scanned before the run has read the search text once.
                    m_readerWakes.wait(
                        lock, [&] { return m_closing || (m_started && !m_scans.empty()); });
                    if (m_closing) return;
                    record = std::move(m_scans.front());
                    m_scans.pop_front();
                    if (record->state == Record::State::Waiting && !record->cancelled) break;
                    record.reset();
                }
                record->state = Record::State::Taken;
            }
            scan(*record, scanner, never);
        }
    }

    void scan(Record& record, BlockScanner& scanner, TurnClock& never) {
        OpenFilesIn folder(record.folder);
        RecordWriter writer(*this, record);
        std::optional<SearchedFile> file;
        try {
            file.emplace(record.path);
        } catch (...) {
            fail(record, writer, &Record::openFailure, std::current_exception());
            return;
        }
        try {
            // Known to the run only with the first rows: it waits for them anyway.
            record.regular = file->regular();
            if (record.regular) {
                record.identity = file->identity();
                ReaderSource source(*file, *this, record, writer);
                scanner.scan(source, writer, record.path, record.options.text, never);
            }
        } catch (const Cancelled&) {
            return;
        } catch (...) {
            fail(record, writer, &Record::readFailure, std::current_exception());
            return;
        }
        if (abandoned(record)) return;
        try {
            file->close();
        } catch (...) {
            fail(record, writer, &Record::closeFailure, std::current_exception());
            return;
        }
        finish(record, writer);
    }

    const std::string m_folder;
    const std::string m_mask;
    const std::size_t m_filesAhead;

    std::mutex m_mutex;
    std::condition_variable m_runWakes, m_walkerWakes, m_readerWakes, m_roomForRows;
    std::deque<Step> m_steps;                     // listed, not yet taken by the run
    std::deque<std::shared_ptr<Record>> m_scans;  // their records for the readers, in order
    std::size_t m_filesQueued = 0;                // File steps among m_steps
    std::size_t m_rowBytes = 0;                   // rows held in records
    ScanOptions m_published;
    bool m_started = false;  // m_published holds what the run read
    bool m_publishedSubfolders = false;
    std::optional<Rewind> m_rewind;
    std::uint64_t m_generation = 0;
    std::atomic<bool> m_closing{false};

    std::thread m_walker;
    std::vector<std::thread> m_readers;
};

// The run on the host's thread: the single walk's reads, turns, statuses and rows, step by
// step, from the records the workers made.
class ReadAheadRun {
public:
    ReadAheadRun(SearchHost& host, const RunOptions& options, Pipeline& pipeline)
        : m_host(host), m_pipeline(pipeline), m_counts(options.counts),
          m_never(options.turns == TurnPolicy::Never),
          m_clock(m_never ? TurnClock::kNever : options.turnInterval),
          m_longestWait(options.turnInterval.count() > 0
                            ? std::min<std::chrono::nanoseconds>(options.turnInterval, kLongestWait)
                            : kLongestWait) {}

    void run() {
        for (;;) {
            Step step;
            if (!next(step)) return;
            switch (step.kind) {
            case WalkCursor::Step::Folder:
                // A long stretch of folders without matching files still gives turns.
                if (step.child && !m_host.stopRequested()) turnIfDue();
                if (m_host.stopRequested()) return;
                break;
            case WalkCursor::Step::File:
                if (!file(*step.record)) return;
                break;
            case WalkCursor::Step::Subfolders: {
                const bool value = m_host.searchSubfolders();
                if (value != step.assumed)
                    m_pipeline.rewind(std::move(step.position), value);
                else if (value != m_subfolders)
                    m_pipeline.publishSubfolders(value);
                m_subfolders = value;
                break;
            }
            case WalkCursor::Step::Done: return;
            }
        }
    }

private:
    enum class Turned { No, Stop, OptionsChanged };

    // Waits (the lock held) until ready() or until the window is due a turn; true when ready.
    template <typename Ready>
    bool waitFor(std::unique_lock<std::mutex>& lock, Ready ready) {
        if (ready()) return true;
        if (m_never) {
            m_pipeline.runWakes().wait(lock, ready);
            return true;
        }
        return m_pipeline.runWakes().wait_for(lock, m_longestWait, ready);
    }

    // A turn between two steps while waiting for the workers: the same as a turn at the
    // point before, a moment longer. False when it brought a stop: the walk ends there.
    bool turnWhileWaiting() {
        if (!m_clock.due()) return true;
        m_host.turn();
        m_clock.reset();
        return !m_host.stopRequested();
    }

    bool next(Step& step) {
        for (;;) {
            {
                std::unique_lock lock(m_pipeline.mutex());
                if (waitFor(lock, [&] { return m_pipeline.takeStep(step); })) return true;
            }
            if (!turnWhileWaiting()) return false;
        }
    }

    void turnIfDue() {
        if (m_clock.due()) {
            m_host.turn();
            m_clock.reset();
        }
    }

    // The point after a file, as in the single walk; false when the walk ends there.
    bool afterFile(const std::string& path) {
        m_status.assign("Prohledávaný soubor: ").append(path);
        m_host.setStatus(m_status);
        turnIfDue();
        return !m_host.stopRequested();
    }

    void publish(const ScanOptions& options) {
        if (m_publishedOnce && options == m_published) return;
        m_published = options;
        m_publishedOnce = true;
        m_pipeline.publish(options);
    }

    // One file's step; false when the walk ends (a stop).
    bool file(Record& record) {
        // However the file's step ends, its reader stops and its rows go.
        struct Done {
            Pipeline& pipeline;
            Record& record;
            ~Done() { pipeline.drop(record); }
        } done{m_pipeline, record};

        bool ours = false;
        for (;;) {
            {
                std::unique_lock lock(m_pipeline.mutex());
                if (waitFor(lock, [&] { return Pipeline::ready(record); })) {
                    if (record.state == Record::State::Waiting) {
                        // No reader has got to it: scanning it here is quicker than waiting.
                        record.state = Record::State::Taken;
                        ours = true;
                    }
                    break;
                }
            }
            if (!turnWhileWaiting()) return false;
        }

        std::string text = m_host.searchText();
        if (!m_host.stopRequested()) {
            if (ours || text != record.options.text) {
                m_pipeline.drop(record);
                scanHere(record, std::move(text));
            } else {
                replay(record, text);
            }
        }
        return afterFile(record.path);
    }

    // The file's scan by this thread, from its open on, as the single walk does it.
    void scanHere(const Record& record, std::string text) {
        publish({text, m_published.caseSensitive, m_published.wholeWord});
        OpenFilesIn folder(record.folder);
        SearchedFile file(record.path);
        if (file.regular() && m_host.acceptFile(record.path, file)) {
            if (m_counts) ++m_counts->blockScans;
            // Read where the scan reads them first, for the work ahead.
            publish({text, m_host.caseSensitive(), m_host.wholeWord()});
            m_scanner.scan(file, m_host, record.path, std::move(text), m_clock);
        }
        file.close();
    }

    // The file's scan from the reader's record: its open, its rows with the turns between
    // them, its failure.
    void replay(Record& record, const std::string& text) {
        if (record.openFailure) std::rethrow_exception(record.openFailure);
        if (record.regular && m_host.acceptFile(record.path, ReadAheadFile(record.identity))) {
            if (m_counts) ++m_counts->blockScans;
            if (optionsChanged(text, record)) {
                rescan(record, text, 0);
                return;
            }
            std::int64_t line = 0;  // of the last row given, 0 before the first
            std::vector<ScanRow> rows;
            for (;;) {
                bool all = false;
                {
                    std::unique_lock lock(m_pipeline.mutex());
                    if (waitFor(lock, [&] {
                            return !record.rows.empty() || record.state == Record::State::Done;
                        }))
                        all = m_pipeline.takeRows(record, rows);
                }
                if (!all && rows.empty()) {
                    // Waiting for the reader: a turn at the end of the last line given.
                    if (!m_clock.due()) continue;
                    const Turned turned = turnInFile(text, record);
                    if (turned == Turned::Stop) return;
                    if (turned == Turned::OptionsChanged) return rescan(record, text, line);
                    continue;
                }
                for (const ScanRow& row : rows) {
                    m_host.append(record.path, row.line, row.position);
                    line = row.line;
                    if (!m_clock.due()) continue;
                    const Turned turned = turnInFile(text, record);
                    if (turned == Turned::Stop) return;
                    if (turned == Turned::OptionsChanged) return rescan(record, text, line);
                }
                rows.clear();
                if (all) break;
            }
            if (record.readFailure) std::rethrow_exception(record.readFailure);
        }
        if (record.closeFailure) std::rethrow_exception(record.closeFailure);
    }

    // The turn a scan gives between lines, then the stop flag and the options as after it.
    Turned turnInFile(const std::string& text, const Record& record) {
        m_host.turn();
        m_clock.reset();
        if (m_host.stopRequested()) return Turned::Stop;
        return optionsChanged(text, record) ? Turned::OptionsChanged : Turned::No;
    }

    bool optionsChanged(const std::string& text, const Record& record) {
        const ScanOptions now{text, m_host.caseSensitive(), m_host.wholeWord()};
        publish(now);
        return now != record.options;
    }

    // The rest of the file from the line after `line` on, by this thread, with the options
    // as they are now: the record's rows up to `line` were those of the single walk.
    void rescan(Record& record, std::string text, std::int64_t line) {
        m_pipeline.drop(record);
        OpenFilesIn folder(record.folder);
        SearchedFile file(record.path);
        if (file.regular()) {
            ScanStart start;
            // From the first line on the text was folded when case was ignored.
            if (line > 0 && !record.options.caseSensitive) {
                CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
                start.textFolded = true;
            }
            LinesAfter rest(file, line);
            start.line = line + 1;
            start.offset = rest.offset();
            m_scanner.scan(rest, m_host, record.path, std::move(text), m_clock, start);
        }
        file.close();
    }

    SearchHost& m_host;
    Pipeline& m_pipeline;
    RunCounts* const m_counts;
    const bool m_never;
    TurnClock m_clock;
    const std::chrono::nanoseconds m_longestWait;
    BlockScanner m_scanner;
    std::string m_status;
    ScanOptions m_published;
    bool m_publishedOnce = false;
    bool m_subfolders = false;
};

}  // namespace

unsigned readAheadReaders(const RunOptions& options) {
    if (options.turns == TurnPolicy::EveryPoint) return 1;
    unsigned threads = options.threads;
    if (threads == 0) threads = std::thread::hardware_concurrency();
    return std::min(threads, kMaxReaders);
}

void findfilesAhead(SearchHost& host, const std::string& folder, std::string_view mask,
                    const RunOptions& options, unsigned readers) {
    Pipeline pipeline(folder, mask, std::clamp(readers, 1u, kMaxReaders));
    ReadAheadRun(host, options, pipeline).run();
}

}  // namespace trawlet::search
