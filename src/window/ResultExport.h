#pragma once
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class QWidget;

namespace trawlet::window {

// The result rows as they leave the program, copied to the clipboard or saved as a CSV file:
// the header row and then the rows asked for, each with its four cells; the file name as its
// bytes, the numbers as the list shows them. A field that holds the separator, a quote, a CR
// or an LF is quoted, its quotes doubled (RFC 4180), so that a file name with a comma, a tab
// or a line break in it stays one field. ExportJob writes its pieces with it, on its own
// thread: it keeps nothing but the last file's field, which it reuses for that file's rows.
class RowText {
public:
    // Fields split by `separator`, every row ended by `lineEnd`.
    RowText(char separator, std::string_view lineEnd);

    void appendHeader(QByteArray& out) const;
    // One row: `hit` is 0-based (the row shows hit + 1), `file` the name's raw bytes.
    void appendRow(QByteArray& out, std::size_t hit, std::string_view file, std::int64_t line,
                   std::int64_t position);

    // The tab-separated text of the clipboard and the CSV of a saved file (CR LF line ends,
    // no byte-order mark).
    static RowText clipboard() { return RowText('\t', "\n"); }
    static RowText csv() { return RowText(',', "\r\n"); }

private:
    void appendField(QByteArray& out, std::string_view field) const;

    char m_separator;
    std::string m_lineEnd;
    std::string m_header;
    std::string_view m_lastFile;  // the name m_fileField was made of
    QByteArray m_fileField;
};

// The file's name as text (text/plain holding its bytes as they are on disk, as the CSV
// file holds them) and as its file: address (text/uri-list, percent-encoded).
void copyPath(const std::string& file);

// The save dialog for the results: the file chosen, or an empty text when it was cancelled.
QString askResultsPath(QWidget* parent);

}  // namespace trawlet::window
