#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Folders.h"
#include "platform/win32.h"
#include "search/FileEncoding.h"
#include "search/SearchedFile.h"
#include "search/WalkCursor.h"

namespace trawlet::search {

// The values one file's scan depends on: the search text and the encoding option as read at
// the file's start, the case and whole-word options as read at the start of its scan.
struct ScanOptions {
    std::string text;
    bool caseSensitive = false;
    bool wholeWord = false;
    FileEncoding encoding = FileEncoding::Bytes;
    bool operator==(const ScanOptions&) const = default;
    bool are(std::string_view otherText, bool otherCase, bool otherWord,
             FileEncoding otherEncoding) const {
        return text == otherText && caseSensitive == otherCase && wholeWord == otherWord &&
               encoding == otherEncoding;
    }
};

// A value of the options as the run published it, with its generation: each value published
// for the first time in a run gets the next number, a value published again the number it had,
// so that work made under one generation is made again exactly when the run reads others.
struct PublishedOptions : ScanOptions {
    std::uint64_t generation = 0;
};

// What the run's host wants of a row beyond its numbers, asked once for the run and handed
// to every recorder: its line's text (HitSink::wantsLineText), its context start
// (HitSink::wantsContextStarts).
struct RowExtras {
    bool lineTexts = false;
    bool contextStarts = false;
};

struct ScanRow {
    std::int64_t line;
    std::int64_t position;
    std::uint32_t textSize;      // of its line's text in ScanRows::texts
    std::uint64_t contextStart;  // as Hit::contextStart has it
};

// Hit rows in line order, with the text of their lines for a host that shows the lines.
struct ScanRows {
    std::vector<ScanRow> rows;
    std::string texts;  // each row's text in turn; empty for a host that shows no lines

    bool empty() const { return rows.empty(); }
    std::size_t bytes() const { return rows.size() * sizeof(ScanRow) + texts.size(); }
    void append(const ScanRows& more) {
        rows.insert(rows.end(), more.rows.begin(), more.rows.end());
        texts += more.texts;
    }
    void clear() {
        rows.clear();
        texts.clear();
    }
};

// One file of the walk as a reader scans it ahead of the run, with the options of its time:
// what its open gave, its hit rows, the failure that ended it. Shared by the walk's step, the
// reader and the run (ReadAheadPipeline, ReadAhead.cpp).
//
// `path`, `folder` and `options` never change; a record made under a generation of the options
// the run no longer reads is made again (StepChannel::publish, or the run's redo from a line). The
// fields below `mutex` belong to it, with one way around it: the reader sets `done` last, after
// everything else, and from then on nothing changes, so that a run that sees `done` reads the
// record without the lock. Lock order: the pipeline's lock first.
struct ScanRecord {
    ScanRecord(std::string walked, std::shared_ptr<const platform::HeldFolder> in,
               const PublishedOptions* madeUnder, bool listedRegular = false)
        : path(std::move(walked)), folder(std::move(in)), options(madeUnder),
          regularByListing(listedRegular) {}

    const std::string path;
    const std::shared_ptr<const platform::HeldFolder> folder;
    // One for every record made with them, kept by the pipeline for as long as it lives (a
    // count of holders would pass between the threads' caches with every file).
    const PublishedOptions* const options;
    std::uint64_t generation() const { return options->generation; }
    // Its listing found it a regular file (platform::ListedEntry): opened in `folder`
    // without a look of its own.
    const bool regularByListing;

    // Whoever takes a waiting record scans it: a reader, or the run itself. True for one.
    bool take() {
        bool expected = true;
        return waiting.compare_exchange_strong(expected, false);
    }
    std::atomic<bool> waiting{true};
    std::atomic<bool> cancelled{false};  // no one wants it any more
    std::atomic<bool> current{false};    // the run is at this file and takes its rows as they come
    std::atomic<bool> done{false};
    std::atomic<std::int64_t> linesDone{0};  // the rows of every line up to this are handed over
    std::atomic<std::size_t> untaken{0};     // rows.bytes(), for a reader waiting for room

    std::mutex mutex;
    std::condition_variable changed;  // for the run, waiting for its current file
    bool opened = false;              // what the open gave is known: `regular`, `identity`, `stamp`
    // The reader gave it back, a large file the run opens itself and has scanned in pieces
    // (a reader's own open is its own: platform::openOnOwnDescriptors in Folders.h).
    bool forRun = false;
    bool regular = false;
    std::optional<FileIdentity> identity;
    std::optional<FileStamp> stamp;
    std::exception_ptr openFailure, readFailure, closeFailure;
    ScanRows rows;  // found, not yet taken by the run
};

// One step of the walk as the walker took it (WalkCursor::Step and what goes with it).
struct WalkStep {
    WalkCursor::Step kind = WalkCursor::Step::Done;
    bool child = false;                  // Folder: a sub-folder, not the top
    std::shared_ptr<ScanRecord> record;  // File
    bool assumed = false;                // Subfolders: the answer the walker went on with
    WalkCursor::Position position;       // Subfolders: where to walk on from with the other one
};

// Steps in walk order: the walker's hand-over, or the run's steps taken and not yet run
// (from `next` on). They go from one to the other by swapping, so that their storage is
// never made on one thread and given back on another.
struct WalkSteps {
    std::vector<WalkStep> steps;
    std::size_t next = 0;

    bool empty() const { return next >= steps.size(); }
    WalkStep* begin() { return steps.data() + next; }
    WalkStep* end() { return steps.data() + steps.size(); }
};

}  // namespace trawlet::search
