#include "search/ReadAheadPipeline.h"

#include <algorithm>

#include "platform/Folders.h"
#include "search/BlockScanner.h"
#include "search/DecodedText.h"
#include "search/EInOutError.h"
#include "search/RowRecorder.h"
#include "search/SearchedFile.h"
#include "search/Waiting.h"
#include "search/WorkerThreads.h"

namespace trawlet::search {

namespace {

// Each reader holds two blocks of this size (the bytes and their folded form).
constexpr std::size_t kReaderBlock = std::size_t{256} << 10;
// Rows a reader collects before it hands them over.
constexpr std::size_t kRowBatch = 256;

// Files the walker may be ahead of the run: enough to keep every reader busy while the run
// waits for one large file, or for a reader that the system has put aside for a moment.
std::size_t filesAheadFor(unsigned readers) {
    return std::clamp<std::size_t>(std::size_t{256} * readers, 1024, 8192);
}

// Threads that list folders for the walker where the caller does not say: listing was
// most of its work, and the readers wait for it. With few readers the processors have no
// time to spare for them (measured on the kernel tree of bench/search: see bench/README.md).
unsigned listersFor(unsigned readers) { return readers < 4 ? 0 : std::clamp(readers / 6, 1u, 3u); }

// A reader gives up its file: the run no longer wants it.
struct Cancelled {};

}  // namespace

// What a reader's scanner reports to: the record's rows. Hands the rows over in batches,
// waits while too many rows wait for the run, and ends the scan once the run gives the file up.
class ReadAheadPipeline::RecordWriter final : public RowRecorder {
public:
    RecordWriter(ReadAheadPipeline& pipeline, ScanRecord& record)
        : RowRecorder(pipeline.m_extras), m_pipeline(pipeline), m_record(record) {}

    // What was found so far reaches the run; the first time, also what the open gave.
    void handOver() {
        if (rows.empty() && m_announced) return;
        m_pipeline.m_rows.handOver(m_record, rows, true);
        m_announced = true;
    }

private:
    bool collected() override {
        if (rows.rows.size() >= kRowBatch) handOver();
        return !m_pipeline.abandoned(m_record);
    }

    ReadAheadPipeline& m_pipeline;
    ScanRecord& m_record;
    bool m_announced = false;
};

// The file as a reader scans it: every block first asks whether the run still wants it, and
// hands over the rows found so far.
class ReadAheadPipeline::ReaderSource final : public io::ByteSource {
public:
    ReaderSource(io::ByteSource& file, ReadAheadPipeline& pipeline, ScanRecord& record,
                 RecordWriter& writer)
        : m_file(file), m_pipeline(pipeline), m_record(record), m_writer(writer) {}
    std::size_t read(char* into, std::size_t size) override {
        if (m_pipeline.abandoned(m_record)) throw Cancelled();
        if (m_reads++ > 0) m_writer.handOver();
        // Rows first: a run that sees how far the scan is finds them all taken over.
        m_record.linesDone.store(m_writer.lineReached - 1, std::memory_order_release);
        return m_file.read(into, size);
    }
    bool ended() const override { return m_file.ended(); }

private:
    io::ByteSource& m_file;
    ReadAheadPipeline& m_pipeline;
    ScanRecord& m_record;
    RecordWriter& m_writer;
    std::size_t m_reads = 0;
};

ReadAheadPipeline::ReadAheadPipeline(const std::string& folder, std::string_view mask,
                                     unsigned readers, RowExtras extras, bool identities,
                                     std::uint64_t pieceSize, std::optional<unsigned> listers)
    : m_folder(folder), m_mask(mask), m_walkHere(readers == 0),
      m_maxFilesAhead(filesAheadFor(readers)), m_extras(extras), m_identities(identities),
      m_listers(listers), m_descriptors(std::min(platform::descriptorBudget(), kMostDescriptors)),
      m_maxSharedOpens(std::max<std::size_t>(m_descriptors / 2, 1)),
      m_ring(4 * filesAheadFor(readers), m_closing),
      m_largeFiles(m_pieces, m_rows, m_ring, pieceSize, extras),
      m_channel(m_ring, m_rows, m_closing, m_maxFilesAhead, m_descriptors) {
    if (m_walkHere) {
        // As one thread lists: every listing finishes, and looks at its folder afresh.
        m_ownWalk = std::make_unique<WalkAhead>(m_folder, m_mask, 0, m_closing, m_descriptors,
                                                m_channel, m_ring, platform::ListingWay{}, true);
        return;
    }
    // The readers first: until the run reads the search text they only wait, and the walker
    // queues files for them only where there are any.
    for (unsigned i = 0; i < readers; ++i) {
        try {
            m_readers.push_back(startWorker([this] { read(); }));
        } catch (const std::system_error&) {
            // The system has no thread to spare: the run scans what these would have.
            break;
        }
    }
    m_readerCount = static_cast<unsigned>(m_readers.size());
    m_ring.setReaders(m_readerCount);
    m_largeFiles.setReaders(m_readerCount);
    try {
        m_walker = startWorker([this] { walk(); });
    } catch (const std::system_error&) {
        close();
        throw NoWalker{};
    } catch (...) {
        close();
        throw;
    }
}

ReadAheadPipeline::~ReadAheadPipeline() { close(); }

bool ReadAheadPipeline::takeSteps(WalkSteps& ahead, std::chrono::nanoseconds longest) {
    if (!m_walkHere) return m_channel.take(ahead, longest);
    return m_ownWalk->takeHere(ahead);
}

ReadAheadPipeline::Opened ReadAheadPipeline::waitOpened(ScanRecord& record,
                                                        std::chrono::nanoseconds longest) {
    if (record.done) return Opened::Yes;
    // No reader has got to it: scanning it on the run's thread is quicker than waiting.
    if (record.take()) return Opened::Ours;
    if (spinUntil([&] { return record.done.load(std::memory_order_acquire); })) return Opened::Yes;
    bool ready;
    {
        std::unique_lock lock(record.mutex);
        record.current = true;
        ready =
            waitUntil(record.changed, lock, longest, [&] { return record.opened || record.done; });
    }
    // Its reader may wait for room that rows of later files took.
    m_rows.roomMade();
    return ready ? Opened::Yes : Opened::NotYet;
}

void ReadAheadPipeline::drop(ScanRecord& record) {
    record.cancelled = true;
    if (m_rows.dropRows(record)) m_rows.roomMade();
}

const PublishedOptions* ReadAheadPipeline::publish(const ScanOptions& options, WalkSteps& ahead) {
    if (m_channel.publish(options, ahead, !m_started)) {
        m_started = true;
        m_ring.wake(true);
    }
    return m_channel.keep(options);
}

void ReadAheadPipeline::close() {
    m_closing = true;
    m_channel.cancel();
    m_rows.wakeAll();
    m_ring.wake(true);
    if (m_walker.joinable()) m_walker.join();
    for (std::thread& reader : m_readers)
        if (reader.joinable()) reader.join();
    m_readers.clear();
    m_pieces.clear();
    // The steps' listings and held folders close with them, on this thread.
    m_channel.clear();
    m_ownWalk.reset();
    m_ring.clear();
    // What the readers left to close, and the files this thread opened itself: nothing of
    // the run stays open after it.
    platform::closeFilesNow();
}

// The walker thread: the walk ahead of the run, as far as the bounds let it go, handed over
// in batches that end where the walk is about to list a folder.
void ReadAheadPipeline::walk() {
    try {
        // A run that ends (a stop, an error) waits for this thread: a listing of a huge folder
        // under way gives up rather than make it wait. Its two listings of a folder follow
        // each other at once, far ahead of the run.
        WalkAhead(m_folder, m_mask, m_listers ? *m_listers : listersFor(m_readerCount), m_closing,
                  m_descriptors, m_channel, m_ring,
                  {.parent = nullptr, .cancel = &m_closing, .reuseOwnRead = true}, false)
            .run();
    } catch (...) {
        // Out of memory in the walk: the run meets it as the walk's end. Nothing else throws
        // here; a listing that fails lists nothing, as in the single walk.
        m_channel.endWalk();
    }
}

// The next file for this reader, in walk order; null when the pipeline closes.
std::shared_ptr<ScanRecord> ReadAheadPipeline::nextScan() {
    for (;;) {
        if (m_closing) return nullptr;
        // Looked at before the ring, so that a file queued after the look wakes the wait.
        const std::uint32_t seen = m_ring.look();
        // Pieces come first: the reader takes them (read()) and comes back.
        if (m_pieces.available()) return nullptr;
        // Nothing is scanned before the run has read the search text once.
        if (m_started) {
            while (std::shared_ptr<ScanRecord> record = m_ring.pop()) {
                if (record->cancelled || !record->take()) continue;
                m_ring.wakeAnotherIfBehind();
                return record;
            }
        }
        // New files come in bursts, between the walker's listings: a short look saves the
        // sleep and the wake-up.
        if (spinUntil([&] { return m_ring.changedSince(seen); })) continue;
        m_ring.sleepWhileUnchanged(seen);
    }
}

// A reader thread: the pieces of large files, and the files of the steps in walk order, one
// at a time.
void ReadAheadPipeline::read() {
    // Every reader opening and closing its files in the process's one descriptor table waits
    // for the others there more than it reads.
    const bool ownDescriptors = platform::openOnOwnDescriptors();
    BlockScanner scanner(kReaderBlock), pieceScanner(kPieceBlock);
    while (!m_closing) {
        if (m_pieces.work(pieceScanner)) continue;
        if (std::shared_ptr<ScanRecord> record = nextScan()) {
            scan(record, scanner, ownDescriptors);
            // In the table that everyone shares, descriptors kept to close later would be
            // missing from the walk's: closed now.
            if (!ownDescriptors) platform::closeFilesNow();
        }
    }
}

void ReadAheadPipeline::giveBack(ScanRecord& record, SearchedFile& file) {
    try {
        file.close();
    } catch (...) {
        // Only read, and opened again by the run.
    }
    // Known to the run once the record is done, as the rest of it.
    {
        std::lock_guard lock(record.mutex);
        record.forRun = true;
    }
    ScanRows none;
    m_rows.complete(record, none, nullptr, nullptr);
}

void ReadAheadPipeline::leaveToRun(ScanRecord& record) {
    {
        std::lock_guard lock(record.mutex);
        record.forRun = true;
    }
    ScanRows none;
    m_rows.complete(record, none, nullptr, nullptr);
}

void ReadAheadPipeline::scan(const std::shared_ptr<ScanRecord>& shared, BlockScanner& scanner,
                             bool ownDescriptors) {
    ScanRecord& record = *shared;
    RecordWriter writer(*this, record);
    // A reader of the table everyone shares opens no more files at once than its share of
    // the run's descriptors: the others are the run's to open.
    struct SharedOpen {
        std::atomic<std::size_t>* opens = nullptr;
        ~SharedOpen() {
            if (opens) --*opens;
        }
    } sharedOpen;
    if (!ownDescriptors) {
        if (++m_sharedOpens > m_maxSharedOpens) {
            --m_sharedOpens;
            return leaveToRun(record);
        }
        sharedOpen.opens = &m_sharedOpens;
    }
    std::shared_ptr<SearchedFile> file;
    try {
        // Opened where the walk listed it: relative to that folder, as the walk's own thread
        // would.
        file = std::make_shared<SearchedFile>(record.folder.get(), record.path,
                                              record.regularByListing);
    } catch (const EInOutError& failure) {
        // No descriptor to be had: that decides nothing here. The run opens the file as one
        // thread would, and meets whatever one thread meets.
        if (failure.code() == ERROR_TOO_MANY_OPEN_FILES) return leaveToRun(record);
        m_rows.complete(record, writer.rows, &ScanRecord::openFailure, std::current_exception());
        return;
    } catch (...) {
        m_rows.complete(record, writer.rows, &ScanRecord::openFailure, std::current_exception());
        return;
    }
    try {
        // Known to the run with the first rows handed over, or when the record is done.
        {
            std::lock_guard lock(record.mutex);
            record.regular = file->regular();
            if (record.regular && m_identities) {
                record.identity = file->identity();
                record.stamp = file->stamp();
            }
        }
        if (record.regular) {
            try {
                const FileEncoding encoding = record.options->encoding;
                SplitOnFirstRead reads(*file, m_largeFiles, encoding);
                ReaderSource source(reads, *this, record, writer);
                std::optional<DecodedText> decoded;
                const ScanOptions& options = *record.options;
                scanner.scan(textOf(source, encoding, decoded),
                             {options.caseSensitive, options.wholeWord}, writer, record.path,
                             options.text, {.decoded = decoded.has_value()});
            } catch (const LargeFile& large) {
                // Nothing was scanned yet; the pieces read by their own offsets, from an
                // open that every reader can use.
                if (ownDescriptors) return giveBack(record, *file);
                return scanInPieces(shared, std::move(file), large.size);
            }
        }
    } catch (const Cancelled&) {
        return;
    } catch (...) {
        m_rows.complete(record, writer.rows, &ScanRecord::readFailure, std::current_exception());
        return;
    }
    if (abandoned(record)) return;
    try {
        file->close();
    } catch (...) {
        m_rows.complete(record, writer.rows, &ScanRecord::closeFailure, std::current_exception());
        return;
    }
    m_rows.complete(record, writer.rows, nullptr, nullptr);
}

}  // namespace trawlet::search
