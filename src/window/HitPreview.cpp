#include "window/HitPreview.h"

#include "platform/Utf8Cut.h"
#include "platform/toolkit/BidiMarks.h"
#include "platform/win32.h"
#include "search/LineReader.h"
#include "search/SearchedFile.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <array>
#include <exception>

namespace trawlet::window {
namespace {

constexpr int kPaneLines = 7;
constexpr int kLinesBefore = 3;  // shown above the hit when the file has them
const QString kCutMark = QStringLiteral(" … [zkráceno]");

struct PaneLine {
    QString text;
    bool cut = false;  // the file line went on beyond the capacity
};

// Keeps at most the capacity of a line, cut at a character boundary so that no replacement
// character appears where the bytes were whole.
std::string_view capped(std::string_view bytes, bool& cut) {
    cut = bytes.size() > kPreviewLineCapacity;
    if (!cut) return bytes;
    return bytes.substr(0, platform::utf8Cut(bytes, kPreviewLineCapacity));
}

// The bytes as the pane shows them: UTF-8 decoded, malformed bytes as the replacement
// character, every control byte as its visible symbol and every bidirectional control as
// its mark. A NUL or another control byte would otherwise be invisible or cut the line
// short; a line or paragraph separator would break the line in two and shift the hit off
// its place; a bidirectional control would show the line's characters in another order.
QString paneText(std::string_view bytes) {
    QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 && u != u'\t')
            c = QChar(char16_t(0x2400 + u));
        else if (u == 0x7F)
            c = QChar(char16_t(0x2421));
        else if (u == 0x2028 || u == 0x2029)
            c = QChar(char16_t(0x2424));
        else if (u == 0xFDD0 || u == 0xFDD1)  // the text document's own frame markers
            c = QChar::ReplacementCharacter;
    }
    // A tab stays a tab: indented source lines keep their shape, and the pane shows tabs.
    return withBidiMarks(text);
}

// Reads the seven pane lines; what could not be read stays empty.
std::array<PaneLine, kPaneLines> readPaneLines(const std::string& file, std::int64_t hitLine) {
    std::array<PaneLine, kPaneLines> lines;
    if (file.empty()) return lines;
    try {
        // Not a regular file any more (a FIFO, a device): it reads as empty.
        search::SearchedFile source(file);
        search::LineReader reader(source);
        // Lines above the pane are passed over unkept, and of a shown line no more than the
        // pane holds is kept (one byte more tells that it goes on), so a line of gigabytes
        // costs no memory.
        for (std::int64_t skip = hitLine - (kLinesBefore + 1); skip > 0 && !reader.atEnd(); --skip)
            reader.skipLine();
        for (PaneLine& line : lines) {
            if (reader.atEnd()) break;
            line.text = paneText(capped(reader.readLine(kPreviewLineCapacity + 1), line.cut));
        }
        source.close();
    } catch (const std::exception&) {
        // The file is gone, unreadable or changed: a preview shows what it got, silently.
    }
    return lines;
}

int hitPaneLine(std::int64_t hitLine) {
    if (hitLine > kLinesBefore) return kLinesBefore;
    return hitLine >= 1 ? static_cast<int>(hitLine - 1) : 0;
}

QTextCharFormat hitFormat() {
    QTextCharFormat format;
    format.setForeground(QColor(255, 0, 0));
    format.setFontWeight(QFont::Bold);
    format.setFontItalic(false);
    format.setFontUnderline(false);
    format.setFontStrikeOut(false);
    return format;
}

// Writes the lines into the document in one edit, the hit line's start in the hit format.
void fill(QTextDocument* document, const std::array<PaneLine, kPaneLines>& lines, int hit) {
    document->setUndoRedoEnabled(false);  // read-only pane: no history of big lines
    document->clear();
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    const QTextCharFormat plain;
    for (int j = 0; j < kPaneLines; ++j) {
        if (j > 0) cursor.insertBlock(QTextBlockFormat(), plain);
        const QString& text = lines[j].text;
        qsizetype marked = 0;
        if (j == hit) {
            marked = std::min<qsizetype>(text.size(), kHighlightLength);
            if (marked > 0 && marked < text.size() && text[marked - 1].isHighSurrogate())
                ++marked;  // do not split a character in two
            cursor.insertText(text.left(marked), hitFormat());
        }
        cursor.insertText(marked == 0 ? text : text.mid(marked), plain);
        if (lines[j].cut) cursor.insertText(kCutMark, plain);
    }
    cursor.endEditBlock();
}

}  // namespace

void showHitPreview(QTextEdit* pane, const std::string& file, std::int64_t hitLine) {
    if (!pane) return;
    if (hitLine < 0) hitLine = 0;
    const auto lines = readPaneLines(file, hitLine);
    fill(pane->document(), lines, hitPaneLine(hitLine));
    // The caret at the very start and the view at the top left, nothing selected.
    QTextCursor start(pane->document());
    start.movePosition(QTextCursor::Start);
    pane->setTextCursor(start);
    pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->minimum());
    pane->horizontalScrollBar()->setValue(pane->horizontalScrollBar()->minimum());
}

void openHitFile(const std::string& file) {
    ShellExecuteA(nullptr, nullptr, file.c_str(), "", "", SW_SHOWNORMAL);
}

}  // namespace trawlet::window
