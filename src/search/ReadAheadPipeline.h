#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "io/ByteSource.h"
#include "search/PieceScan.h"
#include "search/PieceScheduler.h"
#include "search/ReaderRing.h"
#include "search/RowBudget.h"
#include "search/ScanRecord.h"
#include "search/StepChannel.h"
#include "search/WalkAhead.h"
#include "search/WalkCursor.h"

namespace trawlet::search {

class BlockScanner;
class SearchedFile;

// The workers of a read-ahead run and what they share with it: a walker thread that walks
// the tree ahead of the run (WalkCursor, its folders listed by threads of its own where
// there are many readers: FoldersAhead) and hands over its steps (StepChannel), and reader
// threads that take the steps' files from their ring (ReaderRing) in walk order and scan them
// into their records, their rows within a budget (RowBudget), large files in pieces
// (PieceScheduler). Owned by the run, which takes the steps in order from the front and
// tells the workers what it found (publish, rewind).
// THREADS.md beside this header names every thread, what it owns and the locks.
//
// Bounded: the walker stops while the steps ahead fill their bounds (StepChannel), a reader
// while the rows held for the run fill theirs (RowBudget). Each reader holds two blocks of
// 256 KiB.
//
// Descriptors come from one budget, a quarter of what the process may have open
// (platform::descriptorBudget), kMostDescriptors at most: while there is work ahead, the walker
// stops once the folders held in the process (platform::heldFolders: those of the steps ahead, its
// own few levels, the listings ahead) fill it; the listing threads stop at half of it; readers
// that share the process's table open at most half of it at once. Where the system refuses a
// descriptor all the same, no worker decides anything: the walker waits for the run to catch up
// and tries again (after which the refusal is the single walk's), a listing thread leaves the
// folder to the walker, a reader leaves the file to the run. A thread that cannot be started is
// done without: fewer readers (none: the run scans every file), no walker (NoWalker: no workers
// at all). A regular file of at least PieceScheduler::kSplitPieces pieces is scanned in pieces by
// all the readers (PieceScan): they take pieces before files. Readers open their files in
// descriptor tables of their own where the system allows it (platform::openOnOwnDescriptors); such
// a reader gives a large file back to the run, whose open all the readers can read. Every thread
// has ended, and everything it opened is closed, when the destructor returns.
class ReadAheadPipeline {
public:
    // The descriptor budget however many the system allows: the walk ahead needs no more.
    static constexpr std::size_t kMostDescriptors = 256;

    // No readers (0) means no workers at all: the run makes the walk's steps on its own
    // thread as it takes them, and scans every file itself, as one thread does. The rows
    // keep what `extras` asks for (their lines' text, their context starts); with
    // identities, the records their files' identities and stamps (wantsFileIdentity,
    // wantsFileStamp). Large files are cut into pieces of `pieceSize` bytes (0:
    // PieceScheduler::kPieceSize). `listers` threads list folders for the walker (FoldersAhead; by
    // default a few where there are many readers).
    ReadAheadPipeline(const std::string& folder, std::string_view mask, unsigned readers,
                      RowExtras extras, bool identities, std::uint64_t pieceSize = 0,
                      std::optional<unsigned> listers = std::nullopt);
    ~ReadAheadPipeline();
    ReadAheadPipeline(const ReadAheadPipeline&) = delete;
    ReadAheadPipeline& operator=(const ReadAheadPipeline&) = delete;
    // What the constructor throws where the system has no thread to spare for the walker:
    // the run then goes on with a pipeline of no workers.
    struct NoWalker {};

    // The run's side. `ahead` is always the run's own queue of steps taken and not yet run:
    // work ahead is all of that, then what the walker has not handed over yet.

    // Moves the steps the walker has handed over to the end of `ahead`; waits at most
    // `longest` (forever when it is negative) for there to be one. False when there is none.
    bool takeSteps(WalkSteps& ahead, std::chrono::nanoseconds longest);
    // Waits at most `longest` (forever when negative) for the reader of the run's current
    // file to have opened it, unless no reader has taken it: then the run takes it, and the
    // result says so. Makes it the current file.
    enum class Opened { Yes, NotYet, Ours };
    Opened waitOpened(ScanRecord& record, std::chrono::nanoseconds longest);
    // Moves the current file's rows found so far into `rows` (empty before), waiting at most
    // `longest` (forever when negative) for one or for the end; true when that was the last.
    bool takeRows(ScanRecord& record, ScanRows& rows, std::chrono::nanoseconds longest) {
        return m_rows.takeRows(record, rows, longest);
    }
    // The run is done with this file: its reader stops, its rows go.
    void drop(ScanRecord& record);
    // The run has run this step: the walker may go that much further ahead.
    void ran(const WalkStep& step) { m_channel.ran(step); }

    // How large files are scanned in pieces (PieceScheduler::SplitOnFirstRead).
    const PieceScheduler& pieces() const { return m_largeFiles; }
    using SplitOnFirstRead = PieceScheduler::SplitOnFirstRead;
    using LargeFile = PieceScheduler::LargeFile;
    // Scans `file` (the record's, open, regular) in pieces into `record`, which nobody else
    // scans, from `start` on (PieceScheduler::scanInPieces).
    void scanInPieces(const std::shared_ptr<ScanRecord>& record, std::shared_ptr<SearchedFile> file,
                      std::uint64_t size, const ScanStart& start = {}) {
        m_largeFiles.scanInPieces(record, std::move(file), size, start);
    }

    // The values the run read last, with their generation: work ahead is made under it from
    // now on, and work ahead of another generation is made again.
    const PublishedOptions* publish(const ScanOptions& options, WalkSteps& ahead);
    // `options` with their generation, as records point to them: kept as long as the
    // pipeline lives.
    const PublishedOptions* keep(const ScanOptions& options) { return m_channel.keep(options); }
    void publishSubfolders(bool value) { m_channel.publishSubfolders(value); }
    // The sub-folder option was not what the walker took it to be at `position`: all work
    // ahead goes, and the walker walks on from there with `value`.
    void rewind(WalkCursor::Position position, bool value, WalkSteps& ahead) {
        m_channel.rewind(std::move(position), value, ahead);
    }

private:
    class RecordWriter;
    class ReaderSource;

    bool abandoned(const ScanRecord& record) const { return m_rows.abandoned(record); }

    // A large file this reader opened in its own descriptor table, for the run to open and
    // have scanned in pieces.
    void giveBack(ScanRecord& record, SearchedFile& file);
    // A file this reader could have no descriptor for, for the run to open.
    void leaveToRun(ScanRecord& record);
    void close();

    void walk();
    void read();
    std::shared_ptr<ScanRecord> nextScan();
    void scan(const std::shared_ptr<ScanRecord>& record, BlockScanner& scanner,
              bool ownDescriptors);

    const std::string m_folder;
    const std::string m_mask;
    // No workers: the run makes the walk's steps on its own thread as it needs them.
    const bool m_walkHere;
    const std::size_t m_maxFilesAhead;
    const RowExtras m_extras;
    const bool m_identities;
    unsigned m_readerCount = 0;  // those started, set before the walker starts
    const std::optional<unsigned> m_listers;
    // The run's descriptors (platform::descriptorBudget): the folders held for the walk, the
    // listings ahead and the files of readers in the process's table.
    const std::size_t m_descriptors;
    const std::size_t m_maxSharedOpens;
    std::atomic<std::size_t> m_sharedOpens{0};

    std::atomic<bool> m_started{false};  // the run has read the search text: readers go
    std::atomic<bool> m_closing{false};
    PieceQueue m_pieces;  // looked at before m_ring
    ReaderRing m_ring;
    RowBudget m_rows{m_closing, m_pieces};
    PieceScheduler m_largeFiles;
    StepChannel m_channel;

    std::thread m_walker;
    std::vector<std::thread> m_readers;
    std::unique_ptr<WalkAhead> m_ownWalk;  // the walk made on the run's thread (m_walkHere)
};

}  // namespace trawlet::search
