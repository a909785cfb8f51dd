#include "window/HitPreview.h"

#include "platform/Utf8Cut.h"
#include "platform/toolkit/BidiMarks.h"
#include "platform/win32.h"
#include "search/EInOutError.h"
#include "search/FolderChain.h"
#include "search/LineReader.h"
#include "search/SearchedFile.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <array>
#include <exception>
#include <memory>

namespace trawlet::window {
namespace {

constexpr int kPaneLines = 7;
constexpr int kLinesBefore = 3;  // shown above the hit when the file has them
const QString kCutMark = QStringLiteral(" … [zkráceno]");

struct PaneLine {
    QString text;
    bool cut = false;  // the file line went on beyond the capacity
};

// Keeps at most `capacity` bytes of a line, cut at a character boundary so that no
// replacement character appears where the bytes were whole.
std::string_view capped(std::string_view bytes, bool& cut,
                        std::size_t capacity = kPreviewLineCapacity) {
    cut = bytes.size() > capacity;
    if (!cut) return bytes;
    return bytes.substr(0, platform::utf8Cut(bytes, capacity));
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

// Opens `file` as the search opened it. A path too long for the system to open by itself
// (ERROR_PATH_NOT_FOUND) opens within its folder, with the folders above it listed as the
// walk listed them; once open, the file needs them no more. Throws EInOutError.
std::unique_ptr<search::SearchedFile> openAsSearched(const std::string& file) {
    try {
        return std::make_unique<search::SearchedFile>(file);
    } catch (const search::EInOutError& failure) {
        if (failure.code() != ERROR_PATH_NOT_FOUND) throw;
    }
    const search::FolderChain folders(file);
    return std::make_unique<search::SearchedFile>(file);
}

// Reads the seven pane lines; what could not be read stays empty.
std::array<PaneLine, kPaneLines> readPaneLines(const std::string& file, std::int64_t hitLine) {
    std::array<PaneLine, kPaneLines> lines;
    if (file.empty()) return lines;
    try {
        // Not a regular file any more (a FIFO, a device): it reads as empty.
        const std::unique_ptr<search::SearchedFile> source = openAsSearched(file);
        search::LineReader reader(*source);
        // Lines above the pane are passed over unkept, and of a shown line no more than the
        // pane holds is kept (one byte more tells that it goes on), so a line of gigabytes
        // costs no memory.
        for (std::int64_t skip = hitLine - (kLinesBefore + 1); skip > 0 && !reader.atEnd(); --skip)
            reader.skipLine();
        for (PaneLine& line : lines) {
            if (reader.atEnd()) break;
            line.text = paneText(capped(reader.readLine(kPreviewLineCapacity + 1), line.cut));
        }
        source->close();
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
    platform::ShellExecuteA(nullptr, nullptr, file.c_str(), "", "", SW_SHOWNORMAL);
}

std::string folderOf(const std::string& file) {
    std::size_t last = file.size();
    while (last > 0 && !platform::isFolderDelimiter(file[last - 1])) --last;
    if (last == 0) return {};
    --last;
    // "/" and "C:\" are folders themselves; without their separator they would not be.
    const bool root = last == 0 || file[last] == ':' || file[last - 1] == ':';
    return file.substr(0, root ? last + 1 : last);
}

void openHitFolder(const std::string& file) { openHitFile(folderOf(file)); }

QString hitLineText(const std::string& file, std::int64_t line, int maxCharacters) {
    if (file.empty() || line < 1 || maxCharacters < 1) return {};
    // Bytes enough for that many characters however they are encoded, and one more to tell
    // that the line goes on.
    const std::size_t keep = static_cast<std::size_t>(maxCharacters) * 4;
    QString text;
    bool cut = false;
    try {
        const std::unique_ptr<search::SearchedFile> source = openAsSearched(file);
        search::LineReader reader(*source);
        for (std::int64_t skip = line - 1; skip > 0 && !reader.atEnd(); --skip) reader.skipLine();
        if (reader.atEnd()) return {};
        text = paneText(capped(reader.readLine(keep + 1), cut, keep));
        source->close();
    } catch (const std::exception&) {
        return {};
    }
    qsizetype start = 0;
    while (start < text.size() && (text[start] == u' ' || text[start] == u'\t')) ++start;
    text.remove(0, start);
    if (text.size() > maxCharacters) {
        qsizetype end = maxCharacters;
        if (text[end - 1].isHighSurrogate()) --end;  // do not split a character in two
        text.truncate(end);
        cut = true;
    }
    if (cut) text += QChar(0x2026);
    return text;
}

}  // namespace trawlet::window
