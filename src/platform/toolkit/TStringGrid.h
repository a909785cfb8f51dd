#pragma once
#include <QTableView>

#include <cstdint>
#include <string>
#include <string_view>

class ResultModel;

// The result list: a grid of text cells with a fixed header row and a fixed first column,
// over a QTableView whose model stores the hit rows compactly. The search appends rows
// (addresult) and the window hands them to the view at each event-loop turn (flushRows),
// so nothing is repainted per row. Click and double-click fire as the result list's rules
// say (a press and release on a normal cell, a key or wheel step that moves the current
// row); changes the program makes fire nothing.
class TStringGrid : public QTableView {
    Q_OBJECT
public:
    explicit TStringGrid(QWidget* parent = nullptr);
    ~TStringGrid() override;

    void setup();  // 2 rows, 4 columns, widths 30/300/50/50, the three header texts
    void reset();  // back to the header and one empty row; widths untouched
    // One hit row: number, file (raw bytes), line, position; shown at the next flushRows().
    void addresult(std::string_view file, std::int64_t position, std::int64_t line);
    void flushRows();  // tell the view about the rows added since the last call

    QString Cells(int column, int row) const;      // as displayed
    std::string fileBytes(int row) const;          // column 1 as raw bytes
    int RowCount() const;                          // hits + 2, never below 2
    int Row() const;                               // the current row, 1-based as shown
    int ColWidths(int column) const;

signals:
    void OnClick();
    void OnDblClick();

private:
    ResultModel* m_model;
};
