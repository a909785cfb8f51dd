/*
 * Keeps the hits in several tables that share the stored row number as their key and answers a
 * table view from them. append() writes to the end of each table, so all stay sorted by row or
 * entry, and the readers find a row's file, wide numbers and context start by binary search. Two
 * counters divide the work: append() advances m_rows, and publish() brings m_published up to it
 * inside an insertion the view is told of. The public readers check against m_published before
 * they call the private look-ups, which check nothing.
 */
#include "platform/toolkit/ResultModel.h"

#include "platform/toolkit/BidiMarks.h"

#include <algorithm>
#include <limits>

ResultModel::ResultModel(QObject* parent) : QAbstractTableModel(parent) {}

int ResultModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return static_cast<int>(m_published) + 1;  // the trailing empty row
}

int ResultModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant ResultModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    // On the trailing row the index equals m_published, so text() returns an empty string.
    return text(static_cast<std::size_t>(index.row()), index.column());
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) || orientation != Qt::Horizontal)
        return {};
    return headerText(section);
}

Qt::ItemFlags ResultModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // The running number is a fixed column: shown, never selected.
    if (index.column() == 0) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QString ResultModel::headerText(int column) {
    switch (column) {
    case 1: return QStringLiteral("jméno souboru");
    case 2: return QStringLiteral("řádek");
    case 3: return QStringLiteral("pozice");
    default: return QString();
    }
}

void ResultModel::append(std::string_view file, std::int64_t line, std::int64_t position,
                         std::optional<Stamp> stamp, std::uint64_t contextStart) {
    // The view counts rows in an int; memory runs out long before, but never wrap around.
    if (m_rows >= static_cast<std::size_t>(std::numeric_limits<int>::max() - 2)) return;
    // Only the last run is compared: a name that comes back after another file starts a new run
    // and is stored again. Within a run the first row's stamp stays.
    if (m_files.empty() || fileName(m_files.size() - 1) != file) {
        // nameStart is the size of m_names before the name is added, so this must come before the
        // append.
        m_files.push_back({m_names.size(), static_cast<std::uint32_t>(m_rows), stamp.has_value(),
                           stamp.value_or(Stamp{})});
        m_names.append(file);
    }
    // True once the current file has a run in m_placed. If the file begins at row 10 and its first
    // context start comes at row 12, rows 13 and 14 get entries too, even for 0; a file beginning
    // at row 15 starts over, as 12 < 15.
    const bool placing = !m_placed.empty() && m_placed.back().firstHit >= m_files.back().firstHit;
    if (contextStart != 0 || placing) {
        if (!placing)
            m_placed.push_back(
                {static_cast<std::uint32_t>(m_rows), static_cast<std::uint32_t>(m_contexts)});
        if (m_contexts % kChunkRows == 0)
            m_contextChunks.push_back(std::make_unique_for_overwrite<std::uint32_t[]>(kChunkRows));
        m_contextChunks.back()[m_contexts % kChunkRows] = static_cast<std::uint32_t>(contextStart);
        const auto high = static_cast<std::uint32_t>(contextStart >> 32);
        // An empty list stands for high bits of 0, so nothing is added until a start reaches 4
        // GiB; after that, only a change adds an element.
        if (m_contextHigh.empty() ? high != 0 : m_contextHigh.back().bits != high)
            m_contextHigh.push_back({static_cast<std::uint32_t>(m_contexts), high});
        ++m_contexts;
    }
    if (m_rows % kChunkRows == 0)
        m_chunks.push_back(std::make_unique_for_overwrite<Cell[]>(kChunkRows));
    Cell& cell = m_chunks.back()[m_rows % kChunkRows];
    // Negative numbers never come; should one, it wraps to a wide one and is kept whole.
    const auto fits = [](std::int64_t value) { return static_cast<std::uint64_t>(value) < kWide; };
    // The value kWide itself does not fit, since in a cell's line it marks the row as kept in
    // m_wide. One number too large moves both there.
    if (fits(line) && fits(position)) {
        cell = {static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(position)};
    } else {
        cell = {kWide, 0};
        m_wide.push_back({static_cast<std::uint32_t>(m_rows), {line, position}});
    }
    // Comes last, as everything above uses m_rows as the number of the row being written.
    ++m_rows;
}

void ResultModel::publish() {
    if (m_published == m_rows) return;
    const auto first = static_cast<int>(m_published);
    // The rows go in below the old trailing row, which itself becomes the first new hit: the
    // current row stays on the same model row, as it does when the list grows.
    beginInsertRows(QModelIndex(), first + 1, static_cast<int>(m_rows));
    // With 3 rows published and 5 stored, rows 4 to 5 are inserted and rowCount() goes from 4 to
    // 6. The count must change between the begin and end calls, where the view expects it.
    m_published = m_rows;
    endInsertRows();
    // Row 3 in that example was shown empty and is not among the inserted ones, so the view must
    // be told to read it again.
    emit dataChanged(index(first, 0), index(first, kColumns - 1), {Qt::DisplayRole});
}

void ResultModel::clear() {
    beginResetModel();
    // Swap with empty containers: a run of a million rows should not keep its memory.
    std::string().swap(m_names);
    std::vector<File>().swap(m_files);
    std::vector<std::unique_ptr<Cell[]>>().swap(m_chunks);
    std::vector<Wide>().swap(m_wide);
    std::vector<Placed>().swap(m_placed);
    std::vector<std::unique_ptr<std::uint32_t[]>>().swap(m_contextChunks);
    std::vector<High>().swap(m_contextHigh);
    // The counters go back to 0 along with the chunks: append() allocates a chunk only when its
    // count is a multiple of kChunkRows.
    m_contexts = 0;
    m_rows = 0;
    m_published = 0;
    endResetModel();
}

// The result points into m_names, so it holds only until the next append() or clear().
std::string_view ResultModel::fileBytes(std::size_t hit) const {
    if (hit >= m_published) return {};
    return storedFileBytes(hit);
}

std::optional<ResultModel::Stamp> ResultModel::fileStamp(std::size_t hit) const {
    if (hit >= m_published) return std::nullopt;
    const File& file = m_files[fileOf(hit)];
    if (!file.stamped) return std::nullopt;
    return file.stamp;
}

ResultModel::Memory ResultModel::memory() const {
    Memory memory;
    // Chunks count in full, however few of their rows are used.
    memory.numbers = m_chunks.size() * kChunkRows * sizeof(Cell) + m_wide.capacity() * sizeof(Wide);
    memory.files = m_files.capacity() * sizeof(File) + m_names.capacity();
    memory.contexts = m_placed.capacity() * sizeof(Placed) +
                      m_contextChunks.size() * kChunkRows * sizeof(std::uint32_t) +
                      m_contextHigh.capacity() * sizeof(High);
    return memory;
}

std::uint64_t ResultModel::contextStart(std::size_t hit) const {
    if (hit >= m_published) return 0;
    const auto after =
        std::upper_bound(m_placed.begin(), m_placed.end(), hit,
                         [](std::size_t h, const Placed& p) { return h < p.firstHit; });
    if (after == m_placed.begin()) return 0;
    const Placed& placed = *std::prev(after);
    // With runs {12, 0} and {40, 3}, row 13 gives entry 1, while row 20 gives entry 8, past the
    // end at 3, and so has no start.
    const std::size_t end = after == m_placed.end() ? m_contexts : after->firstEntry;
    const std::size_t entry = placed.firstEntry + (hit - placed.firstHit);
    // Past its run's end the row belongs to a later file without context starts.
    if (entry >= end) return 0;
    std::uint64_t value = m_contextChunks[entry / kChunkRows][entry % kChunkRows];
    const auto high =
        std::upper_bound(m_contextHigh.begin(), m_contextHigh.end(), entry,
                         [](std::size_t e, const High& h) { return e < h.firstEntry; });
    if (high != m_contextHigh.begin()) value |= std::uint64_t{std::prev(high)->bits} << 32;
    return value;
}

ResultModel::Row ResultModel::row(std::size_t hit) const {
    const Cell cell = m_chunks[hit / kChunkRows][hit % kChunkRows];
    if (cell.line != kWide) return {cell.line, cell.position};
    // Finds the exact row, because append() adds to m_wide for each cell it marks with kWide.
    const auto wide = std::lower_bound(m_wide.begin(), m_wide.end(), hit,
                                       [](const Wide& w, std::size_t h) { return w.hit < h; });
    return wide->row;
}

// Needs a stored row. The first run begins at row 0, so the search never stops at the first
// element and the subtraction cannot wrap. With runs from 0, 4 and 9, row 6 stops at index 2 and
// gives file 1.
std::size_t ResultModel::fileOf(std::size_t hit) const {
    const auto after =
        std::upper_bound(m_files.begin(), m_files.end(), hit,
                         [](std::size_t h, const File& f) { return h < f.firstHit; });
    return static_cast<std::size_t>(after - m_files.begin()) - 1;
}

std::string_view ResultModel::fileName(std::size_t file) const {
    const auto begin = m_files[file].nameStart;
    const auto end = file + 1 < m_files.size() ? m_files[file + 1].nameStart : m_names.size();
    return std::string_view(m_names).substr(begin, end - begin);
}

QString ResultModel::text(std::size_t hit, int column) const {
    if (hit >= m_published) return QString();
    switch (column) {
    case 0: return QString::number(static_cast<qulonglong>(hit) + 1);
    case 1: {
        // Shown, not opened: the name's bidirectional controls become visible marks.
        const auto name = fileBytes(hit);
        // The size is passed because the name is a slice of m_names with no terminator of its own.
        return withBidiMarks(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    }
    case 2: return QString::number(row(hit).line);
    case 3: return QString::number(row(hit).position);
    default: return QString();
    }
}
