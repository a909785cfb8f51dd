#pragma once
#include <QAbstractTableModel>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The cells of the result list, kept compactly, since a run may find a million hits and the
// list holds them all: every distinct run of rows from one file stores the file name once,
// with the row where the run begins, and a row is its line and position, 32 bits each (the
// rare row whose numbers do not fit keeps them aside). Rows live in fixed-size chunks, so
// the list grows without copying itself and without a spare half. Model row i is grid row i + 1
// (grid row 0 is the horizontal header); the model's last row is the trailing empty row.
// Rows are stored at once by append() but reach the view only at publish(), so a search
// that finds many hits between two event-loop turns costs one insertion, not one per hit.
// A stored row that is not yet published is nobody's to read: until publish() the view's
// last row is still the trailing empty row, and what the user selects, previews or opens
// there must be empty, so every read below answers for the published rows only.
// Owned by TStringGrid, which is its only writer.
class ResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumns = 4;

    explicit ResultModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // What a file's content was known by when the search read it (search::FileStamp's
    // values): the preview trusts what it learnt of a file only while the file still has it.
    struct Stamp {
        std::uint64_t size = 0;
        std::uint64_t lastWrite = 0;
    };
    // `stamp` is taken with the file's first row, kept once per run of its rows.
    // `contextStart` is the row's as the search found it (search::Hit::contextStart): 0 for
    // most rows, which then cost nothing more; from a file's first row with one on, every row
    // of that file keeps 4 bytes more.
    void append(std::string_view file, std::int64_t line, std::int64_t position,
                std::optional<Stamp> stamp = std::nullopt, std::uint64_t contextStart = 0);
    void publish();  // tell the view about the rows appended since the last call
    void clear();    // forget every row, stored or published, and give the memory back

    std::size_t publishedRows() const { return m_published; }
    // The files the published rows come from: a file's hits are consecutive rows.
    std::size_t publishedFiles() const {
        return m_published == 0 ? 0 : fileOf(m_published - 1) + 1;
    }
    // The 1-based line of a published hit; 0 beyond the published rows.
    std::int64_t line(std::size_t hit) const { return hit < m_published ? row(hit).line : 0; }
    // Texts of a published hit as shown, 0-based hit index; empty beyond the published rows.
    QString text(std::size_t hit, int column) const;
    // The file name of a published hit as raw bytes; empty beyond the published rows.
    std::string_view fileBytes(std::size_t hit) const;
    // The stamp the file of a published hit had when the search read it; none when unknown.
    std::optional<Stamp> fileStamp(std::size_t hit) const;
    // The context start of a published hit as appended; 0 when none, and beyond the rows.
    std::uint64_t contextStart(std::size_t hit) const;
    // What the stored rows hold of memory, in bytes, for the benchmarks: their numbers (the
    // cells and those kept aside), their files (runs and names), their context starts.
    struct Memory {
        std::size_t numbers = 0, files = 0, contexts = 0;
    };
    Memory memory() const;
    static QString headerText(int column);

    // Hands `visit(hit, file, line, position)` the stored rows `first` to `end` (0-based, end
    // not included) in order, the file name as raw bytes. A run of rows from one file costs
    // one look-up of its name, so a copy or a save of millions of rows reads them at the
    // speed of memory. Reads only what append() wrote and touches nothing: another thread
    // may call it while the view reads the model, as long as nobody appends or clears
    // meanwhile (the window holds every search back while one runs).
    template <typename Visit>
    void forEachRow(std::size_t first, std::size_t end, Visit&& visit) const {
        if (end > m_rows) end = m_rows;
        if (first >= end) return;
        std::size_t file = fileOf(first);
        std::string_view name = fileName(file);
        std::size_t runEnd = file + 1 < m_files.size() ? m_files[file + 1].firstHit : m_rows;
        for (std::size_t hit = first; hit < end; ++hit) {
            while (hit >= runEnd) {
                ++file;
                name = fileName(file);
                runEnd = file + 1 < m_files.size() ? m_files[file + 1].firstHit : m_rows;
            }
            const Row r = row(hit);
            visit(hit, name, r.line, r.position);
        }
    }

private:
    struct Row {
        std::int64_t line;
        std::int64_t position;
    };
    struct Cell {  // a stored row; kWide as its line: the numbers are in m_wide
        std::uint32_t line;
        std::uint32_t position;
    };
    struct Wide {
        std::uint32_t hit;
        Row row;
    };
    struct File {
        std::uint64_t nameStart;  // in m_names
        std::uint32_t firstHit;
        bool stamped;
        Stamp stamp;
    };
    // Rows of one file's run, from `firstHit` on, whose context starts are kept, from
    // `firstEntry` on in m_contextChunks; the run ends where the next one or the file's does.
    struct Placed {
        std::uint32_t firstHit;
        std::uint32_t firstEntry;
    };
    // The high 32 bits of the context starts from entry `firstEntry` on, until the next one.
    struct High {
        std::uint32_t firstEntry;
        std::uint32_t bits;
    };
    static constexpr std::uint32_t kWide = 0xffffffff;
    static constexpr std::size_t kChunkRows = std::size_t{1} << 15;

    Row row(std::size_t hit) const;
    std::size_t fileOf(std::size_t hit) const;
    std::string_view fileName(std::size_t file) const;
    std::string_view storedFileBytes(std::size_t hit) const { return fileName(fileOf(hit)); }

    std::string m_names;        // every distinct consecutive file name, back to back
    std::vector<File> m_files;  // one per run of rows from one file, in row order
    std::vector<std::unique_ptr<Cell[]>> m_chunks;  // kChunkRows cells each
    std::vector<Wide> m_wide;                       // in row order
    // Context starts: their low 32 bits, kChunkRows a chunk, and the high bits as runs, which
    // change only for files of more than 4 GiB.
    std::vector<Placed> m_placed;
    std::vector<std::unique_ptr<std::uint32_t[]>> m_contextChunks;
    std::vector<High> m_contextHigh;
    std::size_t m_contexts = 0;
    std::size_t m_rows = 0;       // stored
    std::size_t m_published = 0;  // rows the view knows about
};
