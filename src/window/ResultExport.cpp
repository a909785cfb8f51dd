#include "window/ResultExport.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMimeData>

#include <charconv>
#include <cstring>

#include "platform/toolkit/ResultModel.h"
#include "window/FileUri.h"

namespace trawlet::window {

RowText::RowText(char separator, std::string_view lineEnd)
    : m_separator(separator), m_lineEnd(lineEnd) {
    QByteArray header;
    for (int column = 0; column < ResultModel::kColumns; ++column) {
        if (column > 0) header.append(m_separator);
        appendField(header, ResultModel::headerText(column).toUtf8().toStdString());
    }
    header.append(m_lineEnd.data(), static_cast<qsizetype>(m_lineEnd.size()));
    m_header = header.toStdString();
}

void RowText::appendHeader(QByteArray& out) const {
    out.append(m_header.data(), static_cast<qsizetype>(m_header.size()));
}

void RowText::appendRow(QByteArray& out, std::size_t hit, std::string_view file, std::int64_t line,
                        std::int64_t position) {
    // The model hands out one view per run of a file's rows: the same bytes at the same place.
    if (file.data() != m_lastFile.data() || file.size() != m_lastFile.size()) {
        m_fileField.clear();
        appendField(m_fileField, file);
        m_lastFile = file;
    }
    // Written in place: the text of millions of rows is made at the speed of memory, not of
    // one call per field.
    constexpr qsizetype kNumbers = 3 * 21 + 3;
    const qsizetype at = out.size();
    out.resize(at + m_fileField.size() + kNumbers + static_cast<qsizetype>(m_lineEnd.size()));
    char* p = out.data() + at;
    char* const end = out.data() + out.size();
    p = std::to_chars(p, end, std::uint64_t{hit} + 1).ptr;
    *p++ = m_separator;
    std::memcpy(p, m_fileField.constData(), static_cast<std::size_t>(m_fileField.size()));
    p += m_fileField.size();
    *p++ = m_separator;
    p = std::to_chars(p, end, line).ptr;
    *p++ = m_separator;
    p = std::to_chars(p, end, position).ptr;
    std::memcpy(p, m_lineEnd.data(), m_lineEnd.size());
    p += m_lineEnd.size();
    out.resize(p - out.constData());
}

void RowText::appendField(QByteArray& out, std::string_view field) const {
    const bool quoted = field.find_first_of(std::string_view("\"\r\n", 3)) != field.npos ||
                        field.find(m_separator) != field.npos;
    if (!quoted) {
        out.append(field.data(), static_cast<qsizetype>(field.size()));
        return;
    }
    out.append('"');
    for (const char c : field) {
        if (c == '"') out.append('"');
        out.append(c);
    }
    out.append('"');
}

void copyPath(const std::string& file) {
    if (file.empty()) return;
    // The text as the bytes on disk, as the CSV cell holds them, and the file's address for
    // a file manager to paste the file itself.
    auto* data = new QMimeData;
    data->setData(QStringLiteral("text/plain"), QByteArray::fromStdString(file));
    data->setData(QStringLiteral("text/uri-list"), fileUri(file) + "\r\n");
    QGuiApplication::clipboard()->setMimeData(data);
}

QString askResultsPath(QWidget* parent) {
    QFileDialog dialog(parent, QStringLiteral("Uložit výsledky"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(
        {QStringLiteral("Soubory CSV (*.csv)"), QStringLiteral("Všechny soubory (*)")});
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.setDirectory(QDir::homePath());
    dialog.selectFile(QStringLiteral("výsledky.csv"));
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}

}  // namespace trawlet::window
