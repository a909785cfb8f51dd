#pragma once
#include <QAbstractTableModel>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The cells of the result list, kept compactly: every distinct run of rows from one file
// stores the file name once, and a row is three numbers. Model row i is grid row i + 1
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

    void append(std::string_view file, std::int64_t line, std::int64_t position);
    void publish();  // tell the view about the rows appended since the last call
    void clear();    // forget every row, stored or published, and give the memory back

    std::size_t publishedRows() const { return m_published; }
    // The files the published rows come from: a file's hits are consecutive rows.
    std::size_t publishedFiles() const {
        return m_published == 0 ? 0 : static_cast<std::size_t>(m_rows[m_published - 1].file) + 1;
    }
    // The 1-based line of a published hit; 0 beyond the published rows.
    std::int64_t line(std::size_t hit) const { return hit < m_published ? m_rows[hit].line : 0; }
    // Texts of a published hit as shown, 0-based hit index; empty beyond the published rows.
    QString text(std::size_t hit, int column) const;
    // The file name of a published hit as raw bytes; empty beyond the published rows.
    std::string_view fileBytes(std::size_t hit) const;
    static QString headerText(int column);

private:
    std::string_view storedFileBytes(std::size_t hit) const;

    struct Row {
        std::uint64_t file;  // index into m_fileStart
        std::int64_t line;
        std::int64_t position;
    };

    std::string m_names;                     // every distinct consecutive file name, back to back
    std::vector<std::uint64_t> m_fileStart;  // where each name starts in m_names
    std::vector<Row> m_rows;
    std::size_t m_published = 0;  // rows the view knows about
};
