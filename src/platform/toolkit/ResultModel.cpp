#include "platform/toolkit/ResultModel.h"

#include "platform/toolkit/BidiMarks.h"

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

void ResultModel::append(std::string_view file, std::int64_t line, std::int64_t position) {
    // The view counts rows in an int; memory runs out long before, but never wrap around.
    if (m_rows.size() >= static_cast<std::size_t>(std::numeric_limits<int>::max() - 2)) return;
    if (m_fileStart.empty() || storedFileBytes(m_rows.size() - 1) != file) {
        m_fileStart.push_back(m_names.size());
        m_names.append(file);
    }
    m_rows.push_back({m_fileStart.size() - 1, line, position});
}

void ResultModel::publish() {
    if (m_published == m_rows.size()) return;
    const auto first = static_cast<int>(m_published);
    // The rows go in below the old trailing row, which itself becomes the first new hit: the
    // current row stays on the same model row, as it does when the list grows.
    beginInsertRows(QModelIndex(), first + 1, static_cast<int>(m_rows.size()));
    m_published = m_rows.size();
    endInsertRows();
    emit dataChanged(index(first, 0), index(first, kColumns - 1), {Qt::DisplayRole});
}

void ResultModel::clear() {
    beginResetModel();
    // Swap with empty containers: a run of a million rows should not keep its memory.
    std::string().swap(m_names);
    std::vector<std::uint64_t>().swap(m_fileStart);
    std::vector<Row>().swap(m_rows);
    m_published = 0;
    endResetModel();
}

std::string_view ResultModel::fileBytes(std::size_t hit) const {
    if (hit >= m_published) return {};
    return storedFileBytes(hit);
}

std::string_view ResultModel::storedFileBytes(std::size_t hit) const {
    const auto file = m_rows[hit].file;
    const auto begin = m_fileStart[file];
    const auto end = file + 1 < m_fileStart.size() ? m_fileStart[file + 1] : m_names.size();
    return std::string_view(m_names).substr(begin, end - begin);
}

QString ResultModel::text(std::size_t hit, int column) const {
    if (hit >= m_published) return QString();
    const Row& row = m_rows[hit];
    switch (column) {
    case 0: return QString::number(static_cast<qulonglong>(hit) + 1);
    case 1: {
        // Shown, not opened: the name's bidirectional controls become visible marks.
        const auto name = fileBytes(hit);
        return withBidiMarks(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    }
    case 2: return QString::number(row.line);
    case 3: return QString::number(row.position);
    default: return QString();
    }
}
