#include "search/ReadAhead.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <thread>
#include <vector>

#include "platform/Folders.h"
#include "platform/win32.h"
#include "search/BlockScanner.h"
#include "search/DecodedText.h"
#include "search/EInOutError.h"
#include "search/LinesAfter.h"
#include "search/ReadAheadPipeline.h"
#include "search/ScanRecord.h"
#include "search/SearchedFile.h"
#include "search/TurnClock.h"

namespace trawlet::search {

namespace {

// The descriptor budget (platform::descriptorBudget) below which the run has no workers:
// the walker's few levels, a folder or two ahead, the readers' copies.
constexpr std::size_t kLeastDescriptors = 8;
// While it waits for the workers, the window gets a turn at least this often.
constexpr std::chrono::milliseconds kLongestWait(10);

// The file a reader opened, as the run shows it to the host's acceptFile.
class ReadAheadFile final : public OpenedFile {
public:
    ReadAheadFile(std::optional<FileIdentity> identity, std::optional<FileStamp> stamp)
        : m_identity(identity), m_stamp(stamp) {}
    std::optional<FileIdentity> identity() const override { return m_identity; }
    std::optional<FileStamp> stamp() const override { return m_stamp; }

private:
    std::optional<FileIdentity> m_identity;
    std::optional<FileStamp> m_stamp;
};

// However a file's step ends, its reader stops and its rows go.
struct DropWhenDone {
    ReadAheadPipeline& pipeline;
    ScanRecord& record;
    ~DropWhenDone() { pipeline.drop(record); }
};

// The run on the host's thread: the single walk's reads, turns, statuses and rows, step by
// step, from the records the workers made.
class ReadAheadRun {
public:
    ReadAheadRun(SearchHost& host, const RunOptions& options, ReadAheadPipeline& pipeline)
        : m_host(host), m_pipeline(pipeline), m_lineTexts(host.wantsLineText()),
          m_clock(options.turns == TurnPolicy::Never ? TurnClock::kNever : options.turnInterval),
          m_longestWait(options.turns == TurnPolicy::Never ? std::chrono::nanoseconds(-1)
                        : options.turnInterval.count() > 0
                            ? std::min<std::chrono::nanoseconds>(options.turnInterval, kLongestWait)
                            : kLongestWait),
          m_published(pipeline.keep(ScanOptions{})) {}

    void run() {
        for (;;) {
            WalkStep step;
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
                    m_pipeline.rewind(std::move(step.position), value, m_ahead);
                else if (value != m_subfolders)
                    m_pipeline.publishSubfolders(value);
                m_subfolders = value;
                break;
            }
            case WalkCursor::Step::Done: return;
            }
            m_pipeline.ran(step);
        }
    }

private:
    enum class Turned { No, Stop, OptionsChanged };

    // A turn between two steps while waiting for the workers: the same as a turn at the
    // point before, a moment longer. False when it brought a stop: the walk ends there.
    bool turnWhileWaiting() {
        if (!m_clock.due()) return true;
        m_host.turn();
        m_clock.reset();
        return !m_host.stopRequested();
    }

    bool next(WalkStep& step) {
        while (m_ahead.empty()) {
            if (m_pipeline.takeSteps(m_ahead, m_longestWait)) continue;
            if (!turnWhileWaiting()) return false;
        }
        step = std::move(m_ahead.steps[m_ahead.next++]);
        return true;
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
        if (m_publishedOnce && options == *m_published) return;
        m_published = m_pipeline.publish(options, m_ahead);
        m_publishedOnce = true;
    }

    // One file's step; false when the walk ends (a stop).
    bool file(ScanRecord& record) {
        const DropWhenDone done{m_pipeline, record};

        bool ours = false;
        for (;;) {
            const auto opened = m_pipeline.waitOpened(record, m_longestWait);
            if (opened != ReadAheadPipeline::Opened::NotYet) {
                // A large file its reader gave back is scanned from this thread's open.
                ours = opened == ReadAheadPipeline::Opened::Ours || (record.done && record.forRun);
                break;
            }
            if (!turnWhileWaiting()) return false;
        }

        std::string text = m_host.searchText();
        m_encoding = m_host.textEncoding();
        if (!m_host.stopRequested()) {
            try {
                if (ours || text != record.options->text ||
                    m_encoding != record.options->encoding) {
                    m_pipeline.drop(record);
                    scanHere(record, std::move(text));
                } else {
                    replay(record, text);
                }
            } catch (EInOutError& failure) {
                failure.setFile(record.path);
                throw;
            }
        }
        return afterFile(record.path);
    }

    // The file's scan by this thread, from its open on, as the single walk does it; a large
    // file by the readers, in pieces, with this thread replaying their rows.
    void scanHere(const ScanRecord& record, std::string text) {
        if (!m_publishedOnce || m_published->text != text || m_published->encoding != m_encoding)
            publish({text, m_published->caseSensitive, m_published->wholeWord, m_encoding});
        auto file = std::make_shared<SearchedFile>(record.folder.get(), record.path,
                                                   record.regularByListing);
        if (file->regular() && m_host.acceptFile(record.path, *file)) {
            // Read where the scan reads them first, for the work ahead.
            const bool caseSensitive = m_host.caseSensitive(), wholeWord = m_host.wholeWord();
            if (!m_published->are(text, caseSensitive, wholeWord, m_encoding))
                publish({text, caseSensitive, wholeWord, m_encoding});
            try {
                ReadAheadPipeline::SplitOnFirstRead reads(*file, m_pipeline.pieces(), m_encoding);
                std::optional<DecodedText> decoded;
                m_scanner.scan(textOf(reads, m_encoding, decoded), m_host, record.path, text,
                               m_clock, {.decoded = decoded.has_value()});
            } catch (const ReadAheadPipeline::LargeFile& large) {
                // Nothing was scanned yet; the pieces read by their own offsets.
                return scanInPieces(record, std::move(file), large.size, text);
            }
        }
        file->close();
    }

    void scanInPieces(const ScanRecord& record, std::shared_ptr<SearchedFile> file,
                      std::uint64_t size, const std::string& text) {
        auto pieces = std::make_shared<ScanRecord>(record.path, record.folder, m_published,
                                                   record.regularByListing);
        pieces->take();
        pieces->current = true;
        const DropWhenDone done{m_pipeline, *pieces};
        m_pipeline.scanInPieces(pieces, std::move(file), size);
        if (replayRows(*pieces, text) && pieces->closeFailure)
            std::rethrow_exception(pieces->closeFailure);
    }

    // The file's scan from the reader's record: its open, its rows with the turns between
    // them, its failure.
    void replay(ScanRecord& record, const std::string& text) {
        if (record.openFailure) std::rethrow_exception(record.openFailure);
        if (record.regular &&
            m_host.acceptFile(record.path, ReadAheadFile(record.identity, record.stamp))) {
            if (!replayRows(record, text)) return;
        }
        if (record.closeFailure) std::rethrow_exception(record.closeFailure);
    }

    // The rows of an opened file's record with the turns between them, then its read
    // failure; false when a stop, a redo or the host ended the file's step instead.
    bool replayRows(ScanRecord& record, const std::string& text) {
        if (optionsChanged(text, record)) return redoFrom(record, text, 0);
        std::int64_t line = 0;  // of the last row given, 0 before the first
        // Once the options changed at a turn while the reader was inside this line, the
        // line is still the reader's; the rest is redone after it.
        std::int64_t until = 0;
        ScanRows rows;
        for (;;) {
            // Looked at first: the rows of every line up to it are among those taken next.
            const std::int64_t done = record.linesDone.load(std::memory_order_acquire);
            const bool all = m_pipeline.takeRows(record, rows, m_longestWait);
            if (!all && rows.empty()) {
                if (until && done >= until) return redoFrom(record, text, until);
                // Waiting for the reader: a turn inside the line it is in.
                if (!m_clock.due()) continue;
                const Turned turned = turnInFile(text, record);
                if (turned == Turned::Stop) return false;
                if (turned == Turned::OptionsChanged && !until) until = std::max(line, done) + 1;
                continue;
            }
            std::size_t textAt = 0;
            for (const ScanRow& row : rows.rows) {
                if (until && row.line > until) return redoFrom(record, text, until);
                const Hit hit{record.path, LineNumber(row.line), BytePosition(row.position),
                              row.contextStart};
                if (m_lineTexts) {
                    const std::string_view lineText =
                        std::string_view(rows.texts).substr(textAt, row.textSize);
                    textAt += row.textSize;
                    if (!m_host.appendWithText(hit, lineText)) return false;
                } else if (!m_host.append(hit)) {
                    return false;
                }
                line = row.line;
                if (!m_clock.due()) continue;
                const Turned turned = turnInFile(text, record);
                if (turned == Turned::Stop) return false;
                // A turn after a row is one at the end of its line.
                if (turned == Turned::OptionsChanged && !until) return redoFrom(record, text, line);
            }
            rows.clear();
            if (until && (all || done >= until)) return redoFrom(record, text, until);
            if (all) break;
        }
        if (record.readFailure) std::rethrow_exception(record.readFailure);
        return true;
    }

    // The turn a scan gives between lines, then the stop flag and the options as after it.
    Turned turnInFile(const std::string& text, const ScanRecord& record) {
        m_host.turn();
        m_clock.reset();
        if (m_host.stopRequested()) return Turned::Stop;
        return optionsChanged(text, record) ? Turned::OptionsChanged : Turned::No;
    }

    // Reads the values a scan reads at a turn and publishes them if they are new: true when
    // the record was made under another generation than theirs.
    bool optionsChanged(const std::string& text, const ScanRecord& record) {
        const bool caseSensitive = m_host.caseSensitive(), wholeWord = m_host.wholeWord();
        if (!m_published->are(text, caseSensitive, wholeWord, m_encoding))
            publish({text, caseSensitive, wholeWord, m_encoding});
        return record.generation() != m_published->generation;
    }

    // The one redo of work made under values the run no longer reads, from a point of the
    // walk on. The records ahead of the current file were made again when the new values
    // were published (their generation is not the published one); this makes the rest of
    // the current file again, from the line after `line` on, by this thread, with the values
    // as they are now: the record's rows up to `line` were those of the single walk. The
    // current file is a reader's record or the record of its pieces. Always false: the rows
    // of the file's step are all given.
    bool redoFrom(ScanRecord& record, std::string text, std::int64_t line) {
        m_pipeline.drop(record);
        SearchedFile file(record.folder.get(), record.path, record.regularByListing);
        if (file.regular()) {
            ScanStart start;
            // From the first line on the text was folded when case was ignored.
            if (line > 0 && !record.options->caseSensitive) {
                platform::CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
                start.textFolded = true;
            }
            // Decoded from the file's start: a UTF-16 file's lines are not its raw LFs.
            std::optional<DecodedText> decoded;
            io::ByteSource& whole = textOf(file, m_encoding, decoded);
            LinesAfter rest(whole, line, decoded.has_value());
            start.line = line + 1;
            start.offset = rest.offset();
            start.decoded = decoded.has_value();
            m_scanner.scan(rest, m_host, record.path, std::move(text), m_clock, start);
        }
        file.close();
        return false;
    }

    SearchHost& m_host;
    ReadAheadPipeline& m_pipeline;
    const bool m_lineTexts;
    TurnClock m_clock;
    const std::chrono::nanoseconds m_longestWait;  // negative: as long as it takes
    WalkSteps m_ahead;                             // taken from the pipeline, not yet run
    BlockScanner m_scanner;
    std::string m_status;
    const PublishedOptions* m_published;            // the generation published last
    FileEncoding m_encoding = FileEncoding::Bytes;  // as read at the current file's start
    bool m_publishedOnce = false;
    bool m_subfolders = false;
};

}  // namespace

unsigned readAheadReaders(const RunOptions& options) {
    unsigned threads = options.threads;
    if (threads == 0) threads = platform::usableProcessors();
    return std::min(threads, kMostReaders);
}

void findfilesAhead(SearchHost& host, const std::string& folder, std::string_view mask,
                    const RunOptions& options, unsigned readers) {
    // Too few descriptors for the workers to hold what they work on besides the run's own:
    // the walk on one thread needs the fewest.
    if (readers <= 1 || platform::descriptorBudget() < kLeastDescriptors) readers = 0;
    // Asked once for the run: the readers need to know before their first file.
    const RowExtras extras{host.wantsLineText(), host.wantsContextStarts()};
    const bool identities = host.wantsFileIdentity() || host.wantsFileStamp();
    std::optional<ReadAheadPipeline> pipeline;
    try {
        pipeline.emplace(folder, mask, std::min(readers, kMostReaders), extras, identities,
                         options.pieceSize, options.listers);
    } catch (const ReadAheadPipeline::NoWalker&) {
        // No thread to spare for the walk ahead: the run walks on this thread, with no
        // workers at all.
        pipeline.emplace(folder, mask, 0, extras, identities, options.pieceSize, options.listers);
    }
    ReadAheadRun(host, options, *pipeline).run();
}

}  // namespace trawlet::search
