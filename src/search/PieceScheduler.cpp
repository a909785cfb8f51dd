#include "search/PieceScheduler.h"

#include "search/PieceScan.h"
#include "search/ReaderRing.h"
#include "search/RowBudget.h"
#include "search/SearchedFile.h"

namespace trawlet::search {

PieceScheduler::SplitOnFirstRead::SplitOnFirstRead(SearchedFile& file, const PieceScheduler& pieces,
                                                   FileEncoding encoding)
    : m_file(file), m_pieces(pieces), m_encoding(encoding) {}

std::size_t PieceScheduler::SplitOnFirstRead::read(char* into, std::size_t size) {
    const std::size_t got = m_file.read(into, size);
    if (!m_first) return got;
    m_first = false;
    // A file that the first read did not fill the block with has ended there: its size is
    // known without a system call, and so for nearly every file.
    const bool more = got == size && !m_file.ended();
    // A UTF-16 file's lines are not its raw LFs, so its pieces could not be cut at them: one
    // reader scans it whole.
    const auto* first = reinterpret_cast<const unsigned char*>(into);
    const bool utf16 =
        m_encoding != FileEncoding::Bytes && got >= 2 &&
        ((first[0] == 0xFF && first[1] == 0xFE) || (first[0] == 0xFE && first[1] == 0xFF));
    if (const std::uint64_t whole = more ? m_file.size() : got; !utf16 && m_pieces.splits(whole))
        throw LargeFile{whole};
    return got;
}

bool PieceScheduler::SplitOnFirstRead::ended() const { return m_file.ended(); }

// The rows of a file scanned in pieces reach its record as a reader's would.
class PieceScheduler::PieceRecord final : public PieceSink {
public:
    PieceRecord(RowBudget& rows, std::shared_ptr<ScanRecord> record,
                std::shared_ptr<SearchedFile> file)
        : m_rows(rows), m_record(std::move(record)), m_file(std::move(file)) {}

    bool wanted() const override { return !m_rows.abandoned(*m_record); }
    void take(ScanRows& rows) override { m_rows.handOver(*m_record, rows); }
    void reached(std::int64_t linesDone) override {
        m_record->linesDone.store(linesDone, std::memory_order_release);
    }
    bool urgent() const override { return m_record->current; }
    void finish(std::exception_ptr readFailure) override {
        ScanRows none;
        if (readFailure)
            return m_rows.complete(*m_record, none, &ScanRecord::readFailure,
                                   std::move(readFailure));
        try {
            m_file->close();
        } catch (...) {
            return m_rows.complete(*m_record, none, &ScanRecord::closeFailure,
                                   std::current_exception());
        }
        m_rows.complete(*m_record, none, nullptr, nullptr);
    }

private:
    RowBudget& m_rows;
    const std::shared_ptr<ScanRecord> m_record;
    const std::shared_ptr<SearchedFile> m_file;
};

void PieceScheduler::scanInPieces(const std::shared_ptr<ScanRecord>& record,
                                  std::shared_ptr<SearchedFile> file, std::uint64_t size,
                                  const ScanStart& start) {
    auto sink = std::make_unique<PieceRecord>(m_rows, record, file);
    auto pieces = std::make_shared<PieceScan>(
        file, size, record->path, std::make_shared<const ScanOptions>(*record->options), start,
        m_pieceSize, m_readers + 2, m_extras, std::move(sink), [this] {
            m_ring.wake(true);
            m_rows.roomMade();  // for readers waiting there
        });
    ScanRows none;
    m_rows.handOver(*record, none);  // what the open gave is known
    m_pieces.add(std::move(pieces));
    m_ring.wake(true);
    m_rows.roomMade();
}

}  // namespace trawlet::search
