#include "window/ResultExport.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMimeData>
#include <QSaveFile>

#include <stdexcept>
#include <string_view>

#include "platform/toolkit/TStringGrid.h"
#include "window/FileUri.h"

namespace trawlet::window {
namespace {

constexpr int kColumns = 4;

void appendField(QByteArray& out, std::string_view field, char separator) {
    const bool quoted = field.find_first_of(std::string_view("\"\r\n", 3)) != field.npos ||
                        field.find(separator) != field.npos;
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

}  // namespace

QByteArray rowsAsDelimited(const TStringGrid& grid, const QList<int>& rows, char separator,
                           const char* lineEnd) {
    QByteArray out;
    const auto appendRow = [&](int row) {
        for (int column = 0; column < kColumns; ++column) {
            if (column > 0) out.append(separator);
            // The name as the search found it, not as the grid shows it (no marks).
            const std::string field = column == 1 && row > 0
                                          ? grid.fileBytes(row)
                                          : grid.Cells(column, row).toUtf8().toStdString();
            appendField(out, field, separator);
        }
        out.append(lineEnd);
    };
    appendRow(0);
    for (const int row : rows) appendRow(row);
    return out;
}

void copyRows(const TStringGrid& grid, const QList<int>& rows) {
    if (rows.isEmpty()) return;
    const QByteArray text = rowsAsDelimited(grid, rows, '\t', "\n");
    QGuiApplication::clipboard()->setText(QString::fromUtf8(text));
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

void writeResults(const TStringGrid& grid, const QString& path) {
    QList<int> rows;
    for (int row = 1; row < grid.RowCount() - 1; ++row) rows << row;
    const QByteArray csv = rowsAsDelimited(grid, rows, ',', "\r\n");
    QSaveFile file(path);
    const bool written =
        file.open(QIODevice::WriteOnly) && file.write(csv) == csv.size() && file.commit();
    if (!written) {
        const QString message = QStringLiteral("Výsledky se nepodařilo uložit do ") +
                                QDir::toNativeSeparators(path) + QStringLiteral(": ") +
                                file.errorString();
        throw std::runtime_error(message.toUtf8().toStdString());
    }
}

void saveResults(const TStringGrid& grid, QWidget* parent) {
    QFileDialog dialog(parent, QStringLiteral("Uložit výsledky"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(
        {QStringLiteral("Soubory CSV (*.csv)"), QStringLiteral("Všechny soubory (*)")});
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.setDirectory(QDir::homePath());
    dialog.selectFile(QStringLiteral("výsledky.csv"));
    if (dialog.exec() != QDialog::Accepted) return;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return;
    writeResults(grid, chosen.first());
}

}  // namespace trawlet::window
