#include "window/HitPreview.h"

#include "platform/Utf8Cut.h"
#include "platform/toolkit/BidiMarks.h"
#include "platform/win32.h"
#include "search/DecodedText.h"
#include "search/EInOutError.h"
#include "search/FolderChain.h"
#include "search/LineReader.h"
#include "search/SearchedFile.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <array>
#include <exception>
#include <memory>

namespace trawlet::window {
namespace {

constexpr int kLinesBefore = 3;  // shown above the hit when the file has them
const QString kCutMark = QStringLiteral(" … [zkráceno]");

struct GaveUp {};  // the read went over its budget or was cancelled

// The file's bytes from a line start on, for a line reader that resumes there; counts what
// it hands out against the read's budget and asks, at every block, whether to go on.
class PreviewSource final : public io::ByteSource {
public:
    PreviewSource(const search::SearchedFile& file, std::uint64_t offset, std::uint64_t budget,
                  const std::function<bool()>& cancelled)
        : m_file(file), m_offset(offset), m_budget(budget), m_cancelled(cancelled) {}
    std::size_t read(char* into, std::size_t size) override {
        if (m_read > m_budget || (m_cancelled && m_cancelled())) throw GaveUp{};
        const std::size_t got = m_file.readAt(m_offset, into, size);
        m_offset += got;
        m_read += got;
        return got;
    }

private:
    const search::SearchedFile& m_file;
    std::uint64_t m_offset;
    std::uint64_t m_read = 0;
    const std::uint64_t m_budget;
    const std::function<bool()>& m_cancelled;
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

// Whether the file begins with a UTF-16 byte-order mark: its decoded lines are then not the
// raw bytes' lines, and a raw line start is no place to decode it from.
bool isUtf16(const search::SearchedFile& file) {
    unsigned char mark[2] = {};
    if (file.readAt(0, reinterpret_cast<char*>(mark), 2) != 2) return false;
    return (mark[0] == 0xFF && mark[1] == 0xFE) || (mark[0] == 0xFE && mark[1] == 0xFF);
}

// The lines of `bytes`, which begin `offset` bytes into the file at a line start, by the
// line reader's rules, through the decoder where the encoding option asks for it.
class PaneLineReader {
public:
    PaneLineReader(io::ByteSource& bytes, search::FileEncoding encoding, std::uint64_t offset = 0) {
        if (encoding != search::FileEncoding::Bytes)
            m_lines.emplace(m_text.emplace(bytes, encoding, offset), search::LineReader::Decoded{});
        else
            m_lines.emplace(bytes, offset);
    }
    search::LineReader& operator*() { return *m_lines; }

private:
    std::optional<search::DecodedText> m_text;
    std::optional<search::LineReader> m_lines;
};

}  // namespace

PreviewRead readPaneLines(const std::string& file, std::int64_t hitLine, const StartAt& startAt,
                          const PreviewLimits& limits, search::FileEncoding encoding) {
    const bool decoded = encoding != search::FileEncoding::Bytes;
    PreviewRead read;
    read.lines.hit = hitPaneLine(hitLine);
    if (file.empty()) {
        read.complete = true;
        return read;
    }
    try {
        // Not a regular file any more (a FIFO, a device): it reads as empty.
        const std::unique_ptr<search::SearchedFile> opened = openAsSearched(file);
        search::SearchedFile& source = *opened;
        read.stamp = source.stamp();
        LineStart start = startAt ? startAt(read.stamp) : LineStart{};
        // Raw and decoded lines are the same lines but in UTF-16 (DecodedText): a decoded read
        // resumes at a raw line start as well.
        if (decoded && start.offset != 0 && isUtf16(source)) start = {};
        PreviewSource bytes(source, start.offset, limits.budget, limits.cancelled);
        PaneLineReader lines(bytes, encoding, start.offset);
        search::LineReader& reader = *lines;
        const std::uint64_t noteEvery = decoded ? 0 : limits.noteEvery;
        // Lines above the pane are passed over unkept, and of a shown line no more than the
        // pane holds is kept (one byte more tells that it goes on), so a line of gigabytes
        // costs no memory. Now and then a line start is noted, for the next preview of the
        // file to begin near its hit.
        std::int64_t line = start.line;
        std::uint64_t noted = start.offset;
        const std::int64_t first = std::max<std::int64_t>(hitLine - kLinesBefore, 1);
        for (; line < first && !reader.atEnd(); ++line) {
            if (noteEvery && reader.offset() >= noted + noteEvery) {
                noted = reader.offset();
                read.passed.push_back({line, noted});
            }
            reader.skipLine();
        }
        for (PaneLine& shown : read.lines.lines) {
            if (reader.atEnd()) break;
            if (noteEvery && reader.offset() >= noted + noteEvery) {
                noted = reader.offset();
                read.passed.push_back({line, noted});
            }
            ++line;
            shown.text = paneText(capped(reader.readLine(kPreviewLineCapacity + 1), shown.cut));
        }
        read.complete = true;
        source.close();
    } catch (const GaveUp&) {
        read.lines = {};
        read.lines.hit = hitPaneLine(hitLine);
    } catch (const std::exception&) {
        // The file is gone, unreadable or changed: a preview shows what it got, silently.
        read.complete = true;
    }
    return read;
}

namespace {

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

int hitPaneLine(std::int64_t hitLine) {
    if (hitLine > kLinesBefore) return kLinesBefore;
    return hitLine >= 1 ? static_cast<int>(hitLine - 1) : 0;
}

void showHitPreview(QTextEdit* pane, const std::string& file, std::int64_t hitLine,
                    search::FileEncoding encoding) {
    if (hitLine < 0) hitLine = 0;
    showPaneLines(pane, readPaneLines(file, hitLine, {}, {}, encoding).lines);
}

void showPaneLines(QTextEdit* pane, const PaneLines& lines) {
    if (!pane) return;
    fill(pane->document(), lines.lines, lines.hit);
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

QString hitLineText(const std::string& file, std::int64_t line, int maxCharacters,
                    search::FileEncoding encoding) {
    if (file.empty() || line < 1 || maxCharacters < 1) return {};
    // Bytes enough for that many characters however they are encoded, and one more to tell
    // that the line goes on.
    const std::size_t keep = static_cast<std::size_t>(maxCharacters) * 4;
    QString text;
    bool cut = false;
    try {
        const std::unique_ptr<search::SearchedFile> source = openAsSearched(file);
        // A tool tip is asked for on the window's thread, under the mouse: a line far into a
        // big file gets none rather than holding the window while the file is read to it.
        const std::function<bool()> never;  // a tip is never cancelled
        PreviewSource bytes(*source, 0, kWindowReadBudget, never);
        PaneLineReader lines(bytes, encoding);
        search::LineReader& reader = *lines;
        for (std::int64_t skip = line - 1; skip > 0 && !reader.atEnd(); --skip) reader.skipLine();
        if (reader.atEnd()) return {};
        text = paneText(capped(reader.readLine(keep + 1), cut, keep));
        source->close();
    } catch (const GaveUp&) {
        return {};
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
