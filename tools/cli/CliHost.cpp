#include "CliHost.h"

#include <algorithm>

#include "Messages.h"
#include "platform/win32.h"

namespace trawlet::cli {

CliHost::CliHost(const Arguments& arguments, bool color, RowPrinter& printer)
    : m_text(arguments.text), m_subfolders(arguments.subfolders),
      m_caseSensitive(arguments.caseSensitive), m_wholeWord(arguments.wholeWord),
      m_encoding(arguments.encoding ? arguments.codePage : search::FileEncoding::Bytes),
      m_wantsLineText(arguments.format == Format::Grep), m_color(color), m_printer(printer),
      m_output(search::regularFileIdentity(platform::GetStdHandle(STD_OUTPUT_HANDLE))) {
    if (!m_caseSensitive) {
        m_foldedText = m_text;
        platform::CharLowerBuffA(m_foldedText.data(), static_cast<DWORD>(m_foldedText.size()));
    }
}

bool CliHost::append(const search::Hit& hit) {
    m_printer.print(rowOf(hit));
    return true;
}

bool CliHost::appendWithText(const search::Hit& hit, std::string_view lineText) {
    Row row = rowOf(hit);
    row.lineText = lineText;
    if (m_color) {
        row.hitStart = hitStart(lineText, hit.position.value());
        row.hitLength = m_text.size();
    }
    m_printer.print(row);
    return true;
}

Row CliHost::rowOf(const search::Hit& hit) {
    Row row;
    row.number = ++m_rows;
    row.path = hit.file;
    row.line = hit.line.value();
    row.position = hit.position.value();
    return row;
}

std::size_t CliHost::hitStart(std::string_view lineText, std::int64_t position) {
    const auto at = static_cast<std::size_t>(position - 1);
    if (!m_wholeWord) return at;
    // A line that begins with the text is reported at the text itself; any other at the
    // space in front of the word. Only the line's start tells which; a hit line longer than
    // the bytes kept of it begins with as much of the text as was kept.
    const std::string& text = m_caseSensitive ? m_text : m_foldedText;
    const std::size_t compared = std::min(text.size(), lineText.size());
    // A few bytes more, so that a character cut at the end of the text folds whole.
    std::string head(lineText.substr(0, compared + 3));
    if (!m_caseSensitive) platform::CharLowerBuffA(head.data(), static_cast<DWORD>(head.size()));
    const bool beginsWithText = head.compare(0, compared, text, 0, compared) == 0;
    return beginsWithText ? at : at + 1;
}

// Rows written into a file of the searched tree would be found again as they are written,
// and the file would grow until the disk is full.
bool CliHost::acceptFile(std::string_view file, const search::OpenedFile& opened) {
    if (!m_output || opened.identity() != m_output) return true;
    message(std::string(file) + ": input file is also the output");
    return false;
}

}  // namespace trawlet::cli
