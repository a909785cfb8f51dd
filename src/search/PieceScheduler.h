#pragma once
#include <cstdint>
#include <memory>

#include "io/ByteSource.h"
#include "search/BlockScanner.h"
#include "search/FileEncoding.h"
#include "search/ScanRecord.h"

namespace trawlet::search {

class PieceQueue;
class ReaderRing;
class RowBudget;
class SearchedFile;

// Large files of a read-ahead run, scanned in pieces by all the readers at once (PieceScan):
// which files are large enough, how a scan finds that out at its first read, and how a file's
// pieces are queued for the readers with their rows reaching the file's record in order.
// Owned by the pipeline (ReadAheadPipeline); used by a reader that opened a large file and by
// the run. Holds no lock: the queue of pieces has its own.
class PieceScheduler {
public:
    static constexpr std::uint64_t kPieceSize = std::uint64_t{8} << 20;
    static constexpr std::uint64_t kSplitPieces = 4;

    // Pieces of `pieceSize` bytes (0: kPieceSize) into `pieces`, their rows keeping what
    // `extras` asks for; their rows go through `rows`, the readers are woken through `ring`.
    PieceScheduler(PieceQueue& pieces, RowBudget& rows, ReaderRing& ring, std::uint64_t pieceSize,
                   RowExtras extras)
        : m_pieces(pieces), m_rows(rows), m_ring(ring),
          m_pieceSize(pieceSize ? pieceSize : kPieceSize), m_extras(extras) {}

    // The readers there are, set once before any file is scanned.
    void setReaders(unsigned readers) { m_readers = readers; }

    // Whether a file this large is scanned in pieces.
    bool splits(std::uint64_t size) const {
        return m_readers > 1 && size >= kSplitPieces * m_pieceSize;
    }
    // A regular file's reads for its scan, the first of which tells whether it is large
    // enough for pieces: then that read throws LargeFile, before anything was scanned.
    class SplitOnFirstRead;
    struct LargeFile {
        std::uint64_t size;
    };
    // Scans `file` (the record's, open, regular) in pieces into `record`, which nobody else
    // scans, from `start` on; what the open gave is known at once, the rows follow in order,
    // and the record is done after the last of them and the file's close.
    void scanInPieces(const std::shared_ptr<ScanRecord>& record, std::shared_ptr<SearchedFile> file,
                      std::uint64_t size, const ScanStart& start = {});

private:
    class PieceRecord;

    PieceQueue& m_pieces;
    RowBudget& m_rows;
    ReaderRing& m_ring;
    const std::uint64_t m_pieceSize;
    const RowExtras m_extras;
    unsigned m_readers = 0;
};

class PieceScheduler::SplitOnFirstRead final : public io::ByteSource {
public:
    // With the encoding option on, a UTF-16 file is never split (see read()).
    SplitOnFirstRead(SearchedFile& file, const PieceScheduler& pieces,
                     FileEncoding encoding = FileEncoding::Bytes);
    std::size_t read(char* into, std::size_t size) override;
    bool ended() const override;

private:
    SearchedFile& m_file;
    const PieceScheduler& m_pieces;
    const FileEncoding m_encoding;
    bool m_first = true;
};

}  // namespace trawlet::search
