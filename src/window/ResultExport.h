#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

#include <string>

class QWidget;
class TStringGrid;

namespace trawlet::window {

// The result rows as they leave the program: copied to the clipboard or saved as a CSV
// file. Both carry the header row and then the rows asked for, each with its four cells;
// the file name as its bytes, the rest as shown. A field that holds the separator, a
// quote, a CR or an LF is quoted, its quotes doubled (RFC 4180), so that a file name with
// a comma, a tab or a line break in it stays one field. The window calls these from the
// result list's keys and context menu; they only read the list.

// `rows` (grid rows, 1-based) of `grid`, the header first, fields split by `separator`
// and each row ended by `lineEnd`. UTF-8 wherever the names are.
QByteArray rowsAsDelimited(const TStringGrid& grid, const QList<int>& rows, char separator,
                           const char* lineEnd);

// The rows as tab-separated text, for pasting into a spreadsheet or an editor. A name that
// is not valid UTF-8 shows U+FFFD there, as the clipboard holds characters, not bytes.
void copyRows(const TStringGrid& grid, const QList<int>& rows);
// The file's name as text (text/plain holding its bytes as they are on disk, as the CSV
// file holds them) and as its file: address (text/uri-list, percent-encoded).
void copyPath(const std::string& file);

// Asks for a file in the save dialog and writes every row shown into it as CSV (CR LF line
// ends, no byte-order mark). Nothing is written when the dialog is cancelled. The file is
// replaced in one step, so a failed write leaves the old file or none, never a torn one;
// a failure throws std::runtime_error with the error box's text.
void saveResults(const TStringGrid& grid, QWidget* parent);
// The writing part of saveResults, to `path`.
void writeResults(const TStringGrid& grid, const QString& path);

}  // namespace trawlet::window
