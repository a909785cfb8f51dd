#pragma once
#include <QTableView>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/toolkit/ResultModel.h"

// The result list: a grid of text cells with a fixed header row and a fixed first column,
// over a QTableView whose model stores the hit rows compactly. The search appends rows
// (addresult) and the window hands them to the view at each event-loop turn (flushRows),
// so nothing is repainted per row. The grid is what the view shows: a row appended but not
// yet flushed is not in its cells, its row count or its file names, so the trailing empty
// row stays empty to whoever reads it. Click fires on a press and release on a normal cell
// and on a key or wheel step that moves the current row; double-click fires on a double
// press anywhere on the grid, its header too; changes the program makes fire nothing.
// A text too wide for its cell ends in "…" (a path loses the middle of its folders, so that
// the file name stays in view), and the cell's tooltip shows it whole; the line and
// position cells show the hit line's text there, as the window reads it (setHitLineText).
// Enter, Ctrl+Enter, Ctrl+C and the context menu are handed to the window as signals: what
// they do is the window's.
class TStringGrid : public QTableView {
    Q_OBJECT
public:
    explicit TStringGrid(QWidget* parent = nullptr);
    ~TStringGrid() override;

    void setup();  // 2 rows, 4 columns, widths 30/300/50/50, the three header texts
    // Back to the header and one empty row; widths untouched. Also takes the place of
    // QAbstractItemView::reset(), whose calls from Qt go on to the view's own reset.
    void reset() override;
    // One hit row: number, file (raw bytes), line, position; in the grid from the next
    // flushRows() on.
    // `stamp`: the file's, as the search read it (ResultModel::Stamp), when known.
    // `contextStart`: where the lines its preview shows begin, when the search knew it
    // (search::Hit::contextStart); 0 otherwise.
    void addresult(std::string_view file, std::int64_t line, std::int64_t position,
                   std::optional<ResultModel::Stamp> stamp = std::nullopt,
                   std::uint64_t contextStart = 0);
    void flushRows();  // tell the view about the rows added since the last call

    QString Cells(int column, int row) const;                    // as displayed
    std::string fileBytes(int row) const;                        // column 1 as raw bytes
    std::optional<ResultModel::Stamp> fileStamp(int row) const;  // of the row's file
    std::uint64_t contextStart(int row) const;                   // as added; 0 when none
    int RowCount() const;                                        // hits shown + 2, never below 2
    int Row() const;  // the current row, 1-based as shown
    int ColWidths(int column) const;
    // The hit rows that are selected, 1-based as shown and in order; never the empty row.
    // One entry a row: for a few rows. Millions are marked with one key (Ctrl+A), so whatever
    // may meet them asks for SelectedRanges or RowSelected instead.
    QList<int> SelectedRows() const;
    // The same rows as runs of consecutive rows, 1-based and both ends included, in order
    // and apart from each other; as many entries as the user made runs, whatever their length.
    struct RowRange {
        int first;
        int last;
    };
    std::vector<RowRange> SelectedRanges() const;
    bool RowSelected(int row) const;  // whether hit row `row` (1-based) is one of them
    // The rows themselves, for a reader that walks millions of them (ResultModel::forEachRow).
    const ResultModel& results() const { return *m_model; }
    // The files the hit rows shown come from (each file's hits are consecutive rows).
    std::size_t FileCount() const;

    // How a line or position cell's tooltip gets the hit line's text: the file (raw bytes)
    // and the 1-based line number in, the text to show out. Without it they show their own.
    using HitLineText = std::function<QString(const std::string& file, std::int64_t line)>;
    void setHitLineText(HitLineText reader) { m_hitLineText = std::move(reader); }
    // The tooltip of a cell as plain text; grid row 0 is the header.
    QString CellHint(int column, int row) const;

    QModelIndex indexAt(const QPoint& point) const override;
    // Ctrl+A: every row, by its selectable cells only (Qt's own takes the fixed column too,
    // and Qt's checks then walk all the rows of that column before they find a cell selected).
    void selectAll() override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

signals:
    void OnClick();
    void OnDblClick();
    void OnReturn();         // Enter on the grid
    void OnControlReturn();  // Ctrl+Enter on the grid
    void OnCopy();           // Ctrl+C (the platform's copy keys) on the grid
    // A context menu asked for at `global`: by the mouse over grid row `row` (0 where no
    // row is), or by the keyboard (the Menu key, Shift+F10) for the current row.
    void OnContextMenu(int row, const QPoint& global);

protected:
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyboardSearch(const QString& search) override;
    bool viewportEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    int lastModelRow() const;
    int currentModelRow() const;
    int fullyVisibleRows() const;
    // Makes model row `row` current; `extend` keeps the anchor and marks the range from it.
    void moveCurrent(int row, bool extend);
    void selectRange(int from, int to);
    void paintFixedColumn();

    ResultModel* m_model;
    bool m_ready = false;     // constructed: Qt's own reset() calls go to the view
    bool m_clearing = false;  // inside the model's reset
    int m_anchor = 0;         // model row where a Shift range begins
    bool m_pressed = false;   // a press on a normal cell waits for its release
    int m_pressRow = 0;
    bool m_swallowRelease = false;  // the release that ends a double-click
    int m_wheelRemainder = 0;       // wheel angle not yet worth a whole step
    HitLineText m_hitLineText;
};

// What a cell shows of `text` in `width` pixels: all of it when it fits, else a cut marked
// with "…". A path (column 1) keeps its file name and loses the middle of its folders, or,
// when the name alone is too wide, its start; every other text keeps its start.
QString elidedCellText(const QString& text, int column, const QFontMetrics& metrics, int width);
