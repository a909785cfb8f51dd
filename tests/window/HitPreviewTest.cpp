// The preview of a hit in its file and the opening of that file, as the user sees them:
// the pane's seven lines with their formats, and the arguments the desktop's opener gets.
#include "window/HitPreview.h"

#include "EndlessEntries.h"
#include "FakeOpener.h"
#include "platform/toolkit/TStringGrid.h"
#include "support/QtTestApp.h"
#include "support/TempTree.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using trawlet::testing::TempTree;
using trawlet::window::folderOf;
using trawlet::window::openHitFile;
using trawlet::window::showHitPreview;

// Runs of one character longer than 16 as <count char>, so long lines compare readably.
std::string squeezed(const QString& text) {
    std::string out;
    for (qsizetype i = 0; i < text.size();) {
        qsizetype end = i;
        while (end < text.size() && text[end] == text[i]) ++end;
        if (end - i > 16)
            out += "<" + std::to_string(end - i) + " " + QString(text[i]).toStdString() + ">";
        else
            out += text.mid(i, end - i).toStdString();
        i = end;
    }
    return out;
}

// The pane as text: one line per block, the red bold run in [brackets]. Any other format
// than plain or exactly the hit's shows as {braces}, so a stray style fails the comparison.
std::string paneAsText(const QTextEdit& pane) {
    std::string text;
    for (QTextBlock block = pane.document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat f = fragment.charFormat();
            const std::string t = squeezed(fragment.text());
            const bool hit = f.foreground().color() == QColor(255, 0, 0) &&
                             f.fontWeight() == QFont::Bold &&
                             f.hasProperty(QTextFormat::FontItalic) && !f.fontItalic() &&
                             !f.fontUnderline() && !f.fontStrikeOut();
            const bool plain = !f.hasProperty(QTextFormat::ForegroundBrush) &&
                               !f.hasProperty(QTextFormat::FontWeight);
            text += hit ? "[" + t + "]" : plain ? t : "{" + t + "}";
        }
        text += '\n';
    }
    return text;
}

std::string numberedLines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

class Preview : public ::testing::Test {
protected:
    void SetUp() override {
        pane.setReadOnly(true);
        pane.setLineWrapMode(QTextEdit::NoWrap);
        pane.resize(300, 200);
        pane.show();
    }
    void expectCaretAtTopLeft() {
        EXPECT_EQ(pane.textCursor().position(), 0);
        EXPECT_FALSE(pane.textCursor().hasSelection());
        EXPECT_EQ(pane.verticalScrollBar()->value(), 0);
        EXPECT_EQ(pane.horizontalScrollBar()->value(), 0);
    }

    TempTree tree;
    QTextEdit pane;
};

TEST_F(Preview, SevenLinesAroundTheHitWithTheHitInRedBold) {
    tree.add("ten.txt", numberedLines(10)).add("one.txt", "only line");
    const struct {
        const char* name;
        const char* file;
        int line;
        const char* pane;
    } kCases[] = {
        {"line 1", "ten.txt", 1, "[line 1]\nline 2\nline 3\nline 4\nline 5\nline 6\nline 7\n"},
        {"line 2", "ten.txt", 2, "line 1\n[line 2]\nline 3\nline 4\nline 5\nline 6\nline 7\n"},
        {"line 3", "ten.txt", 3, "line 1\nline 2\n[line 3]\nline 4\nline 5\nline 6\nline 7\n"},
        {"line 4", "ten.txt", 4, "line 1\nline 2\nline 3\n[line 4]\nline 5\nline 6\nline 7\n"},
        {"line 5", "ten.txt", 5, "line 2\nline 3\nline 4\n[line 5]\nline 6\nline 7\nline 8\n"},
        {"ninth of ten", "ten.txt", 9, "line 6\nline 7\nline 8\n[line 9]\nline 10\n\n\n"},
        {"one-line file", "one.txt", 1, "[only line]\n\n\n\n\n\n\n"},
        {"beyond the end", "ten.txt", 40, "\n\n\n\n\n\n\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        pane.horizontalScrollBar()->setValue(50);
        showHitPreview(&pane, tree.path(c.file), c.line);
        EXPECT_EQ(paneAsText(pane), c.pane);
        expectCaretAtTopLeft();
    }
}

TEST_F(Preview, TheOptionShowsEachFilesLinesDecodedWithTheHitHighlighted) {
    const auto utf16 = [](std::u16string_view text) {
        std::string out = "\xFF\xFE";
        for (char16_t unit : text)
            out += std::string{static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
        return out;
    };
    tree.add("bom.txt", "\xEF\xBB\xBFk\xC5\xAF\xC5\x88\nb\n")
        .add("utf16.txt", utf16(u"a\r\nkůň\r\n\xD800!\n"))
        .add("odd.txt", utf16(u"x\nkůň\n") + "z")
        .add("1250.txt", "a\n\x9A\x9D\xE1va\n")
        .add("mixed.txt", "k\xC5\xAF\xC5\x88\n\x9A\x9D\xE1va\nd\xC3\xA1l\n");
    const struct {
        const char* name;
        const char* file;
        int line;
        trawlet::search::FileEncoding encoding;
        const char* pane;
    } kCases[] = {
        {"the mark is no text of line 1", "bom.txt", 1, trawlet::search::FileEncoding::Windows1250,
         "[kůň]\nb\n\n\n\n\n\n"},
        {"UTF-16, CR LF, an unpaired surrogate", "utf16.txt", 2,
         trawlet::search::FileEncoding::Windows1250, "a\n[kůň]\n�!\n\n\n\n\n"},
        {"an odd last byte", "odd.txt", 3, trawlet::search::FileEncoding::Windows1250,
         "x\nkůň\n[�]\n\n\n\n\n"},
        {"Windows-1250", "1250.txt", 2, trawlet::search::FileEncoding::Windows1250,
         "a\n[šťáva]\n\n\n\n\n\n"},
        {"ISO-8859-2 reads the same bytes otherwise", "1250.txt", 2,
         trawlet::search::FileEncoding::Iso88592, "a\n[\u009a\u009dáva]\n\n\n\n\n\n"},
        {"one legacy line among UTF-8 ones", "mixed.txt", 2,
         trawlet::search::FileEncoding::Windows1250, "kůň\n[šťáva]\ndál\n\n\n\n\n"},
        {"the option off: raw bytes", "1250.txt", 2, trawlet::search::FileEncoding::Bytes,
         "a\n[\uFFFD\uFFFD\uFFFDva]\n\n\n\n\n\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        showHitPreview(&pane, tree.path(c.file), c.line, c.encoding);
        EXPECT_EQ(paneAsText(pane), c.pane);
    }
}

TEST_F(Preview, FileErrorsLeaveSevenEmptyLinesSilently) {
    tree.add("gone.txt", numberedLines(10)).add("locked.txt", numberedLines(10));
    const std::string empty = "\n\n\n\n\n\n\n";
    const struct {
        const char* name;
        std::string file;
        std::int64_t line;
    } kCases[] = {
        {"trailing empty row", "", 0},
        {"deleted file", tree.path("gone.txt"), 5},
        {"a folder", tree.root(), 2},
    };
    std::filesystem::remove(tree.path("gone.txt"));
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        showHitPreview(&pane, tree.path("locked.txt"), 2);  // something to replace
        showHitPreview(&pane, c.file, c.line);
        EXPECT_EQ(paneAsText(pane), empty);
        expectCaretAtTopLeft();
    }
}

TEST_F(Preview, EachPreviewReadsTheFileAfresh) {
    tree.add("a.txt", numberedLines(10));
    showHitPreview(&pane, tree.path("a.txt"), 2);
    showHitPreview(&pane, tree.path("a.txt"), 2);
    EXPECT_EQ(paneAsText(pane), "line 1\n[line 2]\nline 3\nline 4\nline 5\nline 6\nline 7\n");
    tree.add("a.txt", "changed\n");  // shorter now: the hit's place is highlighted as it is
    showHitPreview(&pane, tree.path("a.txt"), 2);
    EXPECT_EQ(paneAsText(pane), "changed\n\n\n\n\n\n\n");
}

TEST_F(Preview, TheLineReaderCutsTheLinesAsTheSearchDoes) {
    // CR LF and LF end lines, a lone CR is dropped, a Ctrl-Z at a line start ends the input.
    tree.add("a.txt", "one\r\ntw\ro\nthree\n\x1Ahidden\n");
    showHitPreview(&pane, tree.path("a.txt"), 2);
    EXPECT_EQ(paneAsText(pane), "one\n[two]\nthree\n\n\n\n\n");
}

TEST_F(Preview, OnlyTheFirst4096CharactersAreHighlighted) {
    tree.add("a.txt", "before\n" + std::string(5000, 'x') + "\nafter\n");
    showHitPreview(&pane, tree.path("a.txt"), 2);
    EXPECT_EQ(paneAsText(pane), "before\n[<4096 x>]<904 x>\nafter\n\n\n\n\n");
}

TEST_F(Preview, ControlBytesShowAsSymbolsAndTheLineStillHighlights) {
    // clang-format off
    tree.add("a.txt", std::string("x\n", 2) + std::string("a\0b\x01" "c\x7f\td\x1b", 9) + "\n");
    // clang-format on
    showHitPreview(&pane, tree.path("a.txt"), 2);
    EXPECT_EQ(paneAsText(pane), "x\n[a\u2400b\u2401c\u2421\td\u241b]\n\n\n\n\n\n");
}

TEST_F(Preview, BytesAndNamesThatAreNotUtf8StillPreview) {
    const std::string name = "b\xff\xfe.txt";
    tree.add(name, "caf\xc3\xa9 \xff end\n\xe2\x80\xa9split\n");
    showHitPreview(&pane, tree.path(name), 1);
    EXPECT_EQ(paneAsText(pane), "[café \uFFFD end]\n\u2424split\n\n\n\n\n\n");
}

TEST_F(Preview, AHugeLineIsCutWithAMarkAndAppearsAtOnce) {
    std::string huge(10 * 1024 * 1024, 'y');
    huge.replace(32767, 2, "\xc3\xa9");  // é across the cut at 32768 bytes
    tree.add("a.txt", "before\n" + huge + "\nafter\n");
    QElapsedTimer clock;  // reported, not asserted: speed is shown by the benchmarks
    clock.start();
    showHitPreview(&pane, tree.path("a.txt"), 2);
    QApplication::processEvents();
    RecordProperty("preview_ms", static_cast<int>(clock.elapsed()));
    // The character across the capacity is left out whole, not cut into a bad byte.
    EXPECT_EQ(paneAsText(pane), "before\n[<4096 y>]<28671 y> … [zkráceno]\nafter\n\n\n\n\n");
}

TEST_F(Preview, WhatIsNoLongerARegularFileShowsAnEmptyPane) {
    trawlet::testing::EndlessEntries entries;
    tree.add("a.txt", numberedLines(10));
    for (std::size_t kind = 0; kind < std::size(trawlet::testing::EndlessEntries::kKinds); ++kind) {
        SCOPED_TRACE(trawlet::testing::EndlessEntries::kKinds[kind]);
        showHitPreview(&pane, tree.path("a.txt"), 2);  // something to replace
        entries.make(kind, tree.path("b.txt"));
        showHitPreview(&pane, tree.path("b.txt"), 5);
        EXPECT_EQ(paneAsText(pane), "\n\n\n\n\n\n\n");
    }
}

// The search opens every file within its folder, so it finds files whose path is longer than
// the system opens by itself; the preview and the row's hint open them the same way.
TEST_F(Preview, AFileWhosePathIsTooLongToOpenByItselfStillPreviews) {
    // Folders made each within the one above, as no path this long can be used whole.
    const std::string name(200, 'd');
    std::string path = tree.root();
    int folder = ::open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    while (path.size() <= 4096) {
        ASSERT_EQ(::mkdirat(folder, name.c_str(), 0700), 0);
        const int below = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        ASSERT_GE(folder = below, 0);
        path += "/" + name;
    }
    const std::string lines = numberedLines(10);
    const int file = ::openat(folder, "deep.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ::close(folder);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, lines.data(), lines.size()), ssize_t(lines.size()));
    ::close(file);
    path += "/deep.txt";
    ASSERT_EQ(::open(path.c_str(), O_RDONLY), -1);
    ASSERT_EQ(errno, ENAMETOOLONG);

    showHitPreview(&pane, path, 5);
    EXPECT_EQ(paneAsText(pane), "line 2\nline 3\nline 4\n[line 5]\nline 6\nline 7\nline 8\n");
    EXPECT_EQ(trawlet::window::hitLineText(path, 5, 80).toStdString(), "line 5");
}

TEST_F(Preview, ALineFarIntoABigFileGetsNoToolTipRatherThanHoldTheWindow) {
    // Some 3 MB of lines: the tip of a line near the start is read, one past the first MiB is
    // not (the tip is asked for on the window's thread).
    tree.add("long.txt", numberedLines(300000));
    EXPECT_EQ(trawlet::window::hitLineText(tree.path("long.txt"), 5, 80).toStdString(), "line 5");
    EXPECT_EQ(trawlet::window::hitLineText(tree.path("long.txt"), 290000, 80).toStdString(), "");
}

TEST_F(Preview, ALineOfHundredsOfMegabytesIsNeitherKeptNorHeld) {
    // Sparse: 300 MB of zero bytes without an LF as line 1, then lines 2 to 10.
    constexpr off_t kHuge = off_t{300} << 20;
    {
        const int fd = ::open(tree.path("huge.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        std::string tail = "\n";
        for (int k = 2; k <= 10; ++k) tail += "line " + std::to_string(k) + "\n";
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), kHuge), ssize_t(tail.size()));
        ::close(fd);
    }
    tree.add("small.txt", numberedLines(10));
    showHitPreview(&pane, tree.path("small.txt"), 2);  // the pane's own memory, taken first
    const auto peakKiB = [] {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    };
    const long before = peakKiB();

    showHitPreview(&pane, tree.path("huge.txt"), 6);  // line 1 passed over
    EXPECT_EQ(paneAsText(pane), "line 3\nline 4\nline 5\n[line 6]\nline 7\nline 8\nline 9\n");
    showHitPreview(&pane, tree.path("huge.txt"), 2);  // line 1 shown, as much as the pane holds
    EXPECT_EQ(paneAsText(pane),
              "<32768 \u2400> … [zkráceno]\n[line 2]\nline 3\n"
              "line 4\nline 5\nline 6\nline 7\n");
    // A bound, not a timing: a line held whole would take the 300 MB at least.
    constexpr long kBoundKiB = 64 * 1024;
    EXPECT_LT(peakKiB() - before, kBoundKiB);
}

// The desktop's opener is a fake first on PATH that records how it was started.
class Opening : public ::testing::Test {
protected:
    // The arguments of the next start of the opener, or "(not started)".
    std::string nextArguments() {
        const auto start = opener.nextStart();
        return start.pid.empty() ? "(not started)" : start.arguments;
    }

    trawlet::testing::FakeOpener opener;
    TempTree tree;
};

TEST_F(Opening, TheFileNameReachesTheOpenerAsOneArgumentUnchanged) {
    const struct {
        const char* name;
        std::string file;
        std::string argument;
    } kCases[] = {
        {"blanks", "a b  c.txt", tree.path("a b  c.txt")},
        {"quotation marks", "say \"hi\" 'there'.txt", tree.path("say \"hi\" 'there'.txt")},
        {"command substitution", "$(touch pwned).txt", tree.path("$(touch pwned).txt")},
        {"not UTF-8", "b\xff\xfe.txt", tree.path("b\xff\xfe.txt")},
        {"leading dash, relative", "-n.txt", "./-n.txt"},
    };
    // The relative name is taken from the working folder, as the desktop's opener does.
    const auto folder = std::filesystem::current_path();
    std::filesystem::current_path(tree.root());
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        tree.add(c.file, "x");
        openHitFile(c.file[0] == '-' ? c.file : tree.path(c.file));
        EXPECT_EQ(nextArguments(), c.argument + std::string(1, '\0'));
    }
    std::filesystem::current_path(folder);
    EXPECT_FALSE(std::filesystem::exists(tree.path("pwned")));
}

TEST_F(Opening, ADoubleClickOpensTheCurrentRowsFile) {
    TStringGrid grid;
    grid.resize(500, 300);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    tree.add("first.txt", "x").add("second.txt", "x");
    grid.addresult(tree.path("first.txt"), 1, 1);
    grid.addresult(tree.path("second.txt"), 1, 1);
    grid.flushRows();
    QObject::connect(&grid, &TStringGrid::OnDblClick,
                     [&] { openHitFile(grid.fileBytes(grid.Row())); });
    const auto doubleClick = [](QWidget* on, QPoint at) {
        QTest::mouseClick(on, Qt::LeftButton, {}, at);
        QTest::mouseDClick(on, Qt::LeftButton, {}, at);
        QTest::mouseRelease(on, Qt::LeftButton, {}, at);
    };
    // On the header: the current row, row 1, not a row under the pointer.
    doubleClick(grid.horizontalHeader()->viewport(), {100, 9});
    EXPECT_EQ(nextArguments(), tree.path("first.txt") + std::string(1, '\0'));
    doubleClick(grid.viewport(), {100, grid.rowViewportPosition(1) + 9});
    EXPECT_EQ(nextArguments(), tree.path("second.txt") + std::string(1, '\0'));
}

// "Otevřít složku" opens the folder that holds the file; the root stays a folder.
TEST(FolderOf, EverythingBeforeTheLastSeparator) {
    const struct {
        const char* file;
        const char* folder;
    } kCases[] = {
        {"/home/u/a.txt", "/home/u"},
        {"/a.txt", "/"},
        {"/home/u/dir.d/", "/home/u/dir.d"},
        {"a.txt", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(folderOf(c.file), c.folder);
    }
}

}  // namespace
