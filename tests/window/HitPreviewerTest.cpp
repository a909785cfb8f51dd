// The preview far into big files: the pane gets the seven lines that reading the file from
// its start gives, whether the previewer read them on the window's thread from a place it
// kept or on its own thread; a newer row's lines are never replaced by an older one's; a
// file changed since the search (its size, or its last write time) is read from its start
// and said to have changed.
#include "window/HitPreviewer.h"

#include "search/Search.h"
#include "search/SearchHost.h"
#include "support/QtTestApp.h"
#include "support/TempTree.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextEdit>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using trawlet::search::FileEncoding;
using trawlet::search::FileStamp;
using trawlet::testing::TempTree;
using trawlet::window::HitPreviewer;
using trawlet::window::showHitPreview;

// Bigger than what the window's thread reads itself (a MiB), so the first far preview goes to
// the previewer's thread.
constexpr std::size_t kFileBytes = 4 << 20;

std::string lineOf(std::int64_t n, std::size_t width) {
    std::string line = "line " + std::to_string(n) + " ";
    line.resize(std::max(width, line.size()), 'x');
    return line;
}

// Numbered lines of `width` bytes ended by `end`, to about kFileBytes.
std::string lines(std::size_t width, const std::string& end) {
    std::string out;
    for (std::int64_t n = 1; out.size() < kFileBytes; ++n) out += lineOf(n, width) + end;
    return out;
}

// Lines with CRs inside them, which the reader drops, and an LF now and then after a CR.
std::string loneCrs() {
    std::string out;
    for (std::int64_t n = 1; out.size() < kFileBytes; ++n)
        out += "a\rline " + std::to_string(n) + (n % 3 ? "\rx\n" : "\r\n");
    return out;
}

// A Ctrl-Z at the first byte of a line, three quarters into the file: the input ends there.
std::string ctrlZAtALineStart() {
    std::string out = lines(60, "\n");
    std::size_t at = out.find('\n', kFileBytes * 3 / 4) + 1;
    out[at] = '\x1a';
    return out;
}

// A Ctrl-Z at a 128-byte block start inside a line: the input ends there too.
std::string ctrlZAtABlockStart() {
    std::string out = lines(300, "\n");
    std::size_t at = (kFileBytes * 3 / 4) / 128 * 128;
    if (out[at] == '\n' || out[at - 1] == '\n') at += 128;
    out[at] = '\x1a';
    return out;
}

// The pane as text: one line per block, runs of one character longer than 16 as <count char>,
// the red bold run in [brackets] and any other format than plain in {braces}.
std::string html(const QTextEdit& pane) {
    std::string out;
    for (QTextBlock block = pane.document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            const bool hit =
                format.fontWeight() == QFont::Bold && format.foreground().color() == Qt::red;
            const bool plain = format.fontWeight() <= QFont::Normal && !format.foreground().style();
            const QString text = fragment.text();
            std::string squeezed;
            for (qsizetype i = 0; i < text.size();) {
                qsizetype end = i;
                while (end < text.size() && text[end] == text[i]) ++end;
                if (end - i > 16)
                    squeezed +=
                        "<" + std::to_string(end - i) + " " + QString(text[i]).toStdString() + ">";
                else
                    squeezed += text.mid(i, end - i).toStdString();
                i = end;
            }
            out += hit ? "[" + squeezed + "]" : plain ? squeezed : "{" + squeezed + "}";
        }
        out += '\n';
    }
    return out;
}

// The pane as reading `file` from its start fills it.
std::string fromTheStart(const std::string& file, std::int64_t line) {
    QTextEdit pane;
    showHitPreview(&pane, file, line);
    return html(pane);
}

FileStamp stampOf(const std::string& file) {
    trawlet::search::SearchedFile opened(file);
    const auto stamp = opened.stamp();
    EXPECT_TRUE(stamp.has_value());
    return stamp.value_or(FileStamp{});
}

// Lets the previewer's thread hand over its lines; a guard against a hang, not a timing.
void settle(const HitPreviewer& previewer) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (previewer.pending() && std::chrono::steady_clock::now() < giveUp) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(previewer.pending());
}

// The rows a search of `file` for `text` gives, each line with its context start.
std::map<std::int64_t, std::uint64_t> searchRows(const std::string& file, const std::string& text,
                                                 FileEncoding encoding = FileEncoding::Bytes) {
    struct Host : trawlet::search::SearchHost {
        std::string text;
        FileEncoding encoding = FileEncoding::Bytes;
        std::map<std::int64_t, std::uint64_t> rows;
        std::string searchText() override { return text; }
        bool caseSensitive() override { return true; }
        bool wholeWord() override { return false; }
        bool searchSubfolders() override { return false; }
        bool stopRequested() override { return false; }
        FileEncoding textEncoding() override { return encoding; }
        bool wantsContextStarts() const override { return true; }
        void setStatus(std::string_view) override {}
        void turn() override {}
        bool append(const trawlet::search::Hit& hit) override {
            rows[hit.line.value()] = hit.contextStart;
            return true;
        }
    } host;
    host.text = text;
    host.encoding = encoding;
    trawlet::search::findtext(host, file, {.turns = trawlet::search::TurnPolicy::Never});
    return host.rows;
}

// UTF-16 LE with its byte-order mark, of ASCII `text`.
std::string utf16(const std::string& text) {
    std::string out = "\xff\xfe";
    for (const char c : text) (out += c) += '\0';
    return out;
}

std::int64_t lineCount(const std::string& text) {
    return static_cast<std::int64_t>(std::count(text.begin(), text.end(), '\n'));
}

// The big files the far previews are tried on, by the name a failure gives.
struct BigFile {
    const char* name;
    std::string text;
};
std::vector<BigFile> bigFiles() {
    return {
        {"LF", lines(40, "\n")},
        {"CR LF", lines(40, "\r\n")},
        {"lone CRs", loneCrs()},
        {"Ctrl-Z at a line start", ctrlZAtALineStart()},
        {"Ctrl-Z at a block start inside a line", ctrlZAtABlockStart()},
        {"long lines", lines(100 * 1024, "\n")},
    };
}

TEST(HitPreviewer, FarHitsShowTheLinesOfAReadFromTheStart) {
    const std::vector<BigFile> kFiles = bigFiles();
    TempTree tree;
    for (const auto& f : kFiles) {
        SCOPED_TRACE(f.name);
        tree.add("f.txt", f.text);
        const std::string file = tree.path("f.txt");
        QTextEdit pane;
        HitPreviewer previewer(&pane);
        const std::int64_t all = lineCount(f.text);
        // Far in (before a Ctrl-Z at three quarters): off the window's thread, once.
        const std::int64_t farLine = all * 2 / 3;
        previewer.show(file, farLine, stampOf(file));
        EXPECT_TRUE(previewer.pending());
        EXPECT_EQ(pane.toPlainText(), QString());  // nothing of another row meanwhile
        settle(previewer);
        EXPECT_EQ(html(pane), fromTheStart(file, farLine));
        // Near it, before and after, and at its first line: from a kept place, at once.
        for (const std::int64_t line : {farLine + 5, farLine - 9, farLine - 2, std::int64_t{2}}) {
            SCOPED_TRACE(line);
            previewer.show(file, line, stampOf(file));
            EXPECT_FALSE(previewer.pending());
            EXPECT_EQ(html(pane), fromTheStart(file, line));
        }
        // At the end, and past the input's end (a Ctrl-Z or the last line).
        for (const std::int64_t line : {all - 1, all + 3}) {
            SCOPED_TRACE(line);
            previewer.show(file, line, stampOf(file));
            settle(previewer);
            EXPECT_EQ(html(pane), fromTheStart(file, line));
        }
    }
}

// A search's rows far into a file carry where the lines their previews show begin: those
// previews read from there, at once on the window's thread, and show the lines of a read
// from the start; so does a preview that decodes the file, but for UTF-16, whose lines are
// not its raw bytes' lines and which is decoded from its start. A search that decodes keeps
// no places (its offsets are not the file's).
TEST(HitPreviewer, FarHitsOfASearchShowAtOnceTheLinesOfAReadFromTheStart) {
    std::string legacy = lines(40, "\r\n");
    for (std::size_t at = 100; at < legacy.size(); at += 1000)
        if (legacy[at] == 'x') legacy[at] = '\xe8';  // č in Windows-1250, not UTF-8
    std::vector<BigFile> kFiles = bigFiles();
    kFiles.push_back({"Windows-1250 lines", legacy});
    kFiles.push_back({"UTF-8 with a byte-order mark", "\xef\xbb\xbf" + lines(40, "\n")});
    kFiles.push_back({"UTF-16", utf16(lines(40, "\n"))});
    TempTree tree;
    for (const auto& f : kFiles) {
        SCOPED_TRACE(f.name);
        tree.add("f.txt", f.text);
        const std::string file = tree.path("f.txt");
        const auto rows = searchRows(file, "5");
        std::vector<std::pair<std::int64_t, std::uint64_t>> farRows;
        for (const auto& row : rows)
            if (row.second != 0) farRows.push_back(row);
        ASSERT_GE(farRows.size(), 3u);
        // UTF-16's lines are not its raw bytes' lines: decoded, it is read from its start.
        const bool utf16 = f.text.rfind("\xff\xfe", 0) == 0;
        QTextEdit pane;
        HitPreviewer previewer(&pane);
        for (const std::size_t pick : {std::size_t{0}, farRows.size() / 3, farRows.size() - 1}) {
            const auto [line, context] = farRows[pick];
            SCOPED_TRACE(line);
            previewer.show(file, line, stampOf(file), FileEncoding::Bytes, context);
            EXPECT_FALSE(previewer.pending());
            EXPECT_EQ(html(pane), fromTheStart(file, line));
            QSignalSpy changed(&previewer, &HitPreviewer::changedSinceSearch);
            previewer.show(file, line, stampOf(file), FileEncoding::Windows1250, context);
            if (!utf16) {
                EXPECT_FALSE(previewer.pending());
            }
            ASSERT_EQ(changed.count(), 1);
            EXPECT_FALSE(changed.takeFirst().at(0).toBool());
            settle(previewer);
            QTextEdit decoded;
            showHitPreview(&decoded, file, line, FileEncoding::Windows1250);
            EXPECT_EQ(html(pane), html(decoded));
        }
        for (const auto& row : searchRows(file, "5", FileEncoding::Windows1250))
            ASSERT_EQ(row.second, 0u) << row.first;
    }
}

// A newer row's preview wins: an older far read in progress never shows its lines.
TEST(HitPreviewer, ANewerRowIsNeverReplacedByAnOlderOne) {
    TempTree tree;
    tree.add("big.txt", lines(40, "\n"))
        .add("other.txt", lines(50, "\n"))
        .add("small.txt", "one\ntwo\n");
    QTextEdit pane;
    HitPreviewer previewer(&pane);
    QSignalSpy arrived(&previewer, &HitPreviewer::arrived);
    previewer.show(tree.path("big.txt"), 80'000, stampOf(tree.path("big.txt")));
    EXPECT_TRUE(previewer.pending());
    previewer.show(tree.path("small.txt"), 2, stampOf(tree.path("small.txt")));
    EXPECT_FALSE(previewer.pending());
    EXPECT_EQ(html(pane), fromTheStart(tree.path("small.txt"), 2));
    // The thread takes its rows in order: once the last one's lines are in, an older read
    // has either ended unshown or been dropped on arrival.
    previewer.show(tree.path("other.txt"), 60'000, stampOf(tree.path("other.txt")));
    settle(previewer);
    EXPECT_EQ(arrived.count(), 1);
    EXPECT_EQ(html(pane), fromTheStart(tree.path("other.txt"), 60'000));
    previewer.clear();
    EXPECT_EQ(pane.toPlainText(), QString());
}

// The file changed after the search: its kept places are not used (they would put every
// line one off here), the lines are those of the file as it is now, read from its start,
// and the row is said to have changed; as it was, it is not.
TEST(HitPreviewer, AChangedFileIsReadFromItsStartAndSaidToHaveChanged) {
    const struct {
        const char* name;
        bool sameSize;  // else a line more at the start
    } kChanges[] = {{"size", false}, {"last write time only", true}};
    for (const auto& change : kChanges) {
        SCOPED_TRACE(change.name);
        TempTree tree;
        const std::string text = lines(40, "\n");
        tree.add("f.txt", text);
        const std::string file = tree.path("f.txt");
        const FileStamp searched = stampOf(file);
        QTextEdit pane;
        HitPreviewer previewer(&pane);
        QSignalSpy changed(&previewer, &HitPreviewer::changedSinceSearch);
        const std::int64_t farLine = lineCount(text) * 2 / 3;
        previewer.show(file, farLine, searched);  // the places on the way are kept
        settle(previewer);
        // Where the search found the lines before the hits, which the change moves.
        const auto rows = searchRows(file, "line");
        ASSERT_NE(rows.at(farLine), 0u);
        ASSERT_EQ(changed.count(), 1);
        EXPECT_FALSE(changed.takeFirst().at(0).toBool());

        std::string now = text;
        if (change.sameSize) {
            now[10] = '\n';  // one line more near the start, the same bytes in all
        } else {
            now = "new first line\n" + now;
        }
        const auto written = std::filesystem::last_write_time(file);
        tree.add("f.txt", now);
        std::filesystem::last_write_time(file, written + std::chrono::seconds(5));
        ASSERT_NE(stampOf(file), searched);

        for (const std::int64_t line : {farLine, farLine + 5}) {
            SCOPED_TRACE(line);
            previewer.show(file, line, searched, FileEncoding::Bytes, rows.at(line));
            ASSERT_EQ(changed.count(), 1);
            EXPECT_TRUE(changed.takeFirst().at(0).toBool());
            EXPECT_TRUE(previewer.pending());  // from the start: too far for the window
            settle(previewer);
            EXPECT_EQ(html(pane), fromTheStart(file, line));
        }
        // The search's own stamp for the file as it is now: nothing changed.
        previewer.show(file, 3, stampOf(file));
        ASSERT_EQ(changed.count(), 1);
        EXPECT_FALSE(changed.takeFirst().at(0).toBool());
    }
}

}  // namespace
