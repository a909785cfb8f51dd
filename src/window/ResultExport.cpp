#include "window/ResultExport.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>

#include <array>
#include <charconv>

#include "platform/toolkit/ResultModel.h"

namespace trawlet::window {
namespace {

void appendNumber(QByteArray& out, std::uint64_t value) {
    std::array<char, 24> digits;
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out.append(digits.data(), end - digits.data());
}

void appendSigned(QByteArray& out, std::int64_t value) {
    std::array<char, 24> digits;
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out.append(digits.data(), end - digits.data());
}

}  // namespace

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
    appendNumber(out, std::uint64_t{hit} + 1);
    out.append(m_separator);
    out.append(m_fileField);
    out.append(m_separator);
    appendSigned(out, line);
    out.append(m_separator);
    appendSigned(out, position);
    out.append(m_lineEnd.data(), static_cast<qsizetype>(m_lineEnd.size()));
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
    // Text only: a file address would make a file manager paste the file itself.
    if (!file.empty()) QGuiApplication::clipboard()->setText(QString::fromUtf8(file));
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
