// The result grid as the user meets it: its cells, the reset, and which presses, keys and
// wheel steps make it fire its click and double-click.
#include "platform/toolkit/TStringGrid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "support/QtTestApp.h"
#include "window/WindowFont.h"

#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// Every cell of every row, tab-separated, one row a line.
std::string cellsAsText(const TStringGrid& grid) {
    std::string text;
    for (int row = 0; row < grid.RowCount(); ++row) {
        for (int column = 0; column < 4; ++column) {
            if (column) text += '\t';
            text += grid.Cells(column, row).toStdString();
        }
        text += '\n';
    }
    return text;
}

class Grid : public ::testing::Test {
protected:
    void SetUp() override {
        grid.resize(500, 18 * 11 + 2 * grid.frameWidth());  // header and ten whole rows
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    }

    void addHits(int count, const std::string& file = "/d/a.txt") {
        for (int i = 1; i <= count; ++i) grid.addresult(file, i, 1);
        grid.flushRows();
    }

    // The centre of a cell, in viewport coordinates; grid row 0 is the header.
    QPoint cell(int column, int row) const {
        return {grid.columnViewportPosition(column) + grid.columnWidth(column) / 2,
                grid.rowViewportPosition(row - 1) + grid.rowHeight(row - 1) / 2};
    }
    QPoint headerPoint(int column) const {
        const QHeaderView* header = grid.horizontalHeader();
        return {header->sectionViewportPosition(column) + header->sectionSize(column) / 2, 9};
    }

    void click(QWidget* on, QPoint at, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(on, Qt::LeftButton, modifiers, at);
    }
    // What a real double-click delivers: press, release, double-click, release.
    void doubleClick(QWidget* on, QPoint at) {
        QTest::mouseClick(on, Qt::LeftButton, {}, at);
        QTest::mouseDClick(on, Qt::LeftButton, {}, at);
        QTest::mouseRelease(on, Qt::LeftButton, {}, at);
    }
    void wheel(int notches) {
        const QPoint at = cell(1, 1);
        QWheelEvent event(at, grid.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(grid.viewport(), &event);
    }

    TStringGrid grid;
    QSignalSpy clicks{&grid, &TStringGrid::OnClick};
    QSignalSpy doubleClicks{&grid, &TStringGrid::OnDblClick};
};

TEST_F(Grid, RowsReadAsTheirCellsInColumnOrder) {
    const std::string empty = "\tjméno souboru\třádek\tpozice\n\t\t\t\n";
    EXPECT_EQ(cellsAsText(grid), empty);
    grid.addresult("/d/a.txt", 12, 7);
    grid.addresult("/d/a.txt", 13, 1);
    grid.addresult("/d/b\xff.txt", 2, 3);
    grid.addresult("/d/a.txt", 40, 5);

    // Until the flush the rows are neither shown nor readable: the trailing empty row the
    // view shows is empty to every reader, so nothing can preview or open a hidden hit.
    EXPECT_EQ(grid.model()->rowCount(), 1);
    EXPECT_EQ(cellsAsText(grid), empty);
    EXPECT_EQ(grid.fileBytes(1), "");

    grid.flushRows();
    EXPECT_EQ(cellsAsText(grid),
              "\tjméno souboru\třádek\tpozice\n"
              "1\t/d/a.txt\t12\t7\n"
              "2\t/d/a.txt\t13\t1\n"
              "3\t/d/b\xef\xbf\xbd.txt\t2\t3\n"
              "4\t/d/a.txt\t40\t5\n"
              "\t\t\t\n");
    EXPECT_EQ(grid.fileBytes(3), "/d/b\xff.txt");
    EXPECT_EQ(grid.fileBytes(4), "/d/a.txt");
    EXPECT_EQ(grid.fileBytes(5), "");

    // The view learns of the rows in one go, and shows the same texts.
    ASSERT_EQ(grid.model()->rowCount(), 5);
    EXPECT_EQ(grid.model()->index(0, 3).data().toString(), "7");
    EXPECT_EQ(grid.model()->index(2, 1).data().toString(), "/d/b\uFFFD.txt");
    EXPECT_EQ(grid.model()->index(4, 1).data().toString(), "");
    EXPECT_EQ(grid.Row(), 1);
}

TEST_F(Grid, ManyRowsAndHugeNumbersReadBackExactly) {
    // The rows are kept in blocks and their numbers in 32 bits where they fit: rows that
    // straddle a block, runs of one file across one, and numbers of 32 bits and more must
    // all read back as they went in, each row with its own file.
    constexpr std::int64_t k32 = std::int64_t{1} << 32;
    const std::pair<std::int64_t, std::int64_t> huge[] = {
        {k32 - 2, k32 - 2}, {k32 - 1, 1}, {1, k32 - 1}, {k32, 3}, {INT64_MAX, k32 * 7}};
    constexpr int kRows = 100'000;
    const auto expected = [&](int i) {  // file, line, position of hit i
        const bool isHuge = i % 20'000 == 19'999;
        return std::tuple("/d/" + std::to_string(i / 7000) + ".txt",
                          isHuge ? huge[i / 20'000].first : i + 1,
                          isHuge ? huge[i / 20'000].second : i % 1000);
    };
    for (int i = 0; i < kRows; ++i) {
        const auto [file, line, position] = expected(i);
        grid.addresult(file, line, position);
    }
    grid.flushRows();

    ASSERT_EQ(grid.RowCount(), kRows + 2);
    EXPECT_EQ(grid.FileCount(), 15u);
    for (int i = 0; i < kRows; ++i) {
        const auto [file, line, position] = expected(i);
        const int row = i + 1;
        ASSERT_EQ(
            std::tuple(grid.Cells(0, row).toStdString(), grid.fileBytes(row),
                       grid.Cells(2, row).toStdString(), grid.Cells(3, row).toStdString()),
            std::tuple(std::to_string(row), file, std::to_string(line), std::to_string(position)));
    }
    EXPECT_EQ(grid.fileBytes(kRows + 1), "");
}

TEST_F(Grid, ContextStartsReadBackAsTheyWentIn) {
    // Kept only from a file's first row with one on, 32 bits a row and the high bits aside:
    // files without any, a 0 among them (not known there), offsets across 4 GiB, runs across
    // a block of rows, and a file met again without them must all read back exactly.
    constexpr std::uint64_t k32 = std::uint64_t{1} << 32;
    std::vector<std::pair<std::string, std::uint64_t>> rows;
    for (int i = 0; i < 50; ++i) rows.emplace_back("/d/none.txt", 0);
    for (int i = 0; i < 50; ++i) rows.emplace_back("/d/some.txt", i < 10 || i == 30 ? 0 : i * 1000);
    for (int i = 0; i < 40'000; ++i) rows.emplace_back("/d/big.txt", k32 - 20'000 + i * 3);
    for (int i = 0; i < 5; ++i) rows.emplace_back("/d/none2.txt", 0);
    for (int i = 0; i < 30'000; ++i) rows.emplace_back("/d/other.txt", 300'000 + i);
    for (int i = 0; i < 5; ++i) rows.emplace_back("/d/some.txt", 0);
    std::int64_t line = 0;
    for (const auto& [file, context] : rows) grid.addresult(file, ++line, 1, std::nullopt, context);
    EXPECT_EQ(grid.contextStart(1), 0u);  // not published yet
    grid.flushRows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        ASSERT_EQ(grid.contextStart(static_cast<int>(i) + 1), rows[i].second) << "row " << i + 1;
    EXPECT_EQ(grid.contextStart(static_cast<int>(rows.size()) + 1), 0u);  // the empty row
    grid.reset();
    grid.addresult("/d/some.txt", 4, 1);
    grid.flushRows();
    EXPECT_EQ(grid.contextStart(1), 0u);
}

TEST_F(Grid, ResetAfterALongRunLeavesNothingOfIt) {
    addHits(1000, "/old/run.txt");
    grid.horizontalHeader()->resizeSection(1, 123);
    click(grid.viewport(), cell(1, 5));
    ASSERT_EQ(grid.Row(), 5);
    clicks.clear();

    grid.reset();
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.Row(), 1);
    EXPECT_EQ(grid.model()->rowCount(), 1);
    EXPECT_EQ(clicks.count(), 0);
    grid.addresult("/new/a.txt", 3, 2);
    grid.addresult("/new/a.txt", 5, 4);
    grid.flushRows();
    EXPECT_EQ(cellsAsText(grid),
              "\tjméno souboru\třádek\tpozice\n"
              "1\t/new/a.txt\t3\t2\n"
              "2\t/new/a.txt\t5\t4\n"
              "\t\t\t\n");
    for (int row = 1; row <= 3; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_FALSE(grid.model()->index(row + 2, column).isValid());
    EXPECT_EQ(grid.ColWidths(0), 30);
    EXPECT_EQ(grid.ColWidths(1), 123);
    EXPECT_EQ(grid.ColWidths(2), 50);
    EXPECT_EQ(grid.ColWidths(3), 50);
}

TEST_F(Grid, NewRowsMoveNeitherTheCurrentRowNorTheView) {
    addHits(1);
    addHits(500);
    EXPECT_EQ(grid.Row(), 1);
    EXPECT_EQ(grid.verticalScrollBar()->value(), 0);
    EXPECT_EQ(clicks.count(), 0);
}

TEST_F(Grid, PressesOnCellsMakeTheirRowCurrentAndFireAtRelease) {
    addHits(5);
    QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, cell(2, 3));
    EXPECT_EQ(grid.Row(), 3);
    EXPECT_EQ(clicks.count(), 0);
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, cell(2, 3));
    EXPECT_EQ(clicks.count(), 1);

    click(grid.viewport(), cell(1, 3));  // the same row again fires again
    EXPECT_EQ(clicks.count(), 2);

    // Shift marks a range, the current row stays, and the release still fires.
    click(grid.viewport(), cell(3, 5), Qt::ShiftModifier);
    EXPECT_EQ(grid.Row(), 3);
    EXPECT_EQ(clicks.count(), 3);
    EXPECT_EQ(grid.selectionModel()->selectedRows(1).size(), 3);

    // A drag keeps the row of the press.
    QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, cell(1, 1));
    QMouseEvent move(QEvent::MouseMove, cell(1, 4), grid.viewport()->mapToGlobal(cell(1, 4)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid.viewport(), &move);
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, cell(1, 4));
    EXPECT_EQ(grid.Row(), 1);
    EXPECT_EQ(grid.selectionModel()->selectedRows(1).size(), 4);
    EXPECT_EQ(clicks.count(), 4);
}

TEST_F(Grid, PressesOffTheNormalCellsChangeNothing) {
    addHits(5);
    click(grid.viewport(), cell(1, 2));
    clicks.clear();
    const int below = grid.rowViewportPosition(5) + 18 + 20;
    const QPoint places[] = {cell(0, 4), {100, below}, {480, cell(1, 4).y()}};
    for (const QPoint& at : places) click(grid.viewport(), at);
    click(grid.horizontalHeader()->viewport(), headerPoint(1));
    QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, cell(1, 4));
    EXPECT_EQ(grid.Row(), 2);
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(grid.selectionModel()->selectedRows(1).size(), 1);
}

TEST_F(Grid, TheRunningNumberStaysInViewWhenTheColumnsScrollSideways) {
    addHits(3);
    grid.horizontalHeader()->resizeSection(1, 2000);
    QApplication::processEvents();  // the scroll range follows the widths at the next layout
    grid.horizontalScrollBar()->setValue(700);
    ASSERT_EQ(grid.horizontalScrollBar()->value(), 700);
    const QImage image = grid.viewport()->grab().toImage();
    const QPoint number = cell(0, 2);
    EXPECT_EQ(grid.indexAt(number).column(), 0);
    EXPECT_EQ(image.pixelColor(26, number.y()), grid.palette().color(QPalette::Button));
    click(grid.viewport(), number);  // the fixed column, not the file name under it
    EXPECT_EQ(grid.Row(), 1);
    EXPECT_EQ(clicks.count(), 0);
    click(grid.viewport(), cell(1, 3));
    QTest::keyClick(&grid, Qt::Key_Up);
    EXPECT_EQ(grid.Row(), 2);
    EXPECT_EQ(grid.horizontalScrollBar()->value(), 700);  // selecting does not jump sideways
}

TEST_F(Grid, KeysWalkTheRowsAndFireOncePerMove) {
    addHits(40);  // rows 1 to 40, the trailing empty row 41, ten rows on a page
    grid.setFocus();
    const struct {
        const char* name;
        int from;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int to;
    } kCases[] = {
        {"down", 1, Qt::Key_Down, {}, 2},
        {"right goes down", 1, Qt::Key_Right, {}, 2},
        {"up", 5, Qt::Key_Up, {}, 4},
        {"left goes up", 5, Qt::Key_Left, {}, 4},
        {"up on row 1", 1, Qt::Key_Up, {}, 1},
        {"down on the last row", 41, Qt::Key_Down, {}, 41},
        {"page down", 1, Qt::Key_PageDown, {}, 11},
        {"page up", 25, Qt::Key_PageUp, {}, 15},
        {"page up near the top", 4, Qt::Key_PageUp, {}, 1},
        {"page down near the end", 38, Qt::Key_PageDown, {}, 41},
        {"home", 20, Qt::Key_Home, {}, 1},
        {"ctrl home", 20, Qt::Key_Home, Qt::ControlModifier, 1},
        {"end", 3, Qt::Key_End, {}, 41},
        {"ctrl end", 3, Qt::Key_End, Qt::ControlModifier, 41},
        {"home on row 1", 1, Qt::Key_Home, {}, 1},
        {"ctrl page down: last whole row in view", 3, Qt::Key_PageDown, Qt::ControlModifier, 10},
        {"ctrl page up: first row in view", 3, Qt::Key_PageUp, Qt::ControlModifier, 1},
        {"shift down", 1, Qt::Key_Down, Qt::ShiftModifier, 2},
        {"shift end", 3, Qt::Key_End, Qt::ShiftModifier, 41},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        grid.scrollToTop();
        click(grid.viewport(), cell(1, 1));
        for (int row = 1; row < c.from; ++row) QTest::keyClick(&grid, Qt::Key_Down);
        ASSERT_EQ(grid.Row(), c.from);
        clicks.clear();
        QTest::keyClick(&grid, c.key, c.modifiers);
        EXPECT_EQ(grid.Row(), c.to);
        EXPECT_EQ(clicks.count(), c.to == c.from ? 0 : 1);
        if (c.modifiers & Qt::ShiftModifier) {
            EXPECT_EQ(grid.selectionModel()->selectedRows(1).size(), c.to - c.from + 1);
        }
    }
    // A page turns the view with the row.
    grid.scrollToTop();
    click(grid.viewport(), cell(1, 3));
    QTest::keyClick(&grid, Qt::Key_PageDown);
    EXPECT_EQ(grid.rowAt(0), 10);
    // Typing a letter moves no row.
    clicks.clear();
    QTest::keyClicks(&grid, "1/d");
    EXPECT_EQ(clicks.count(), 0);
}

TEST_F(Grid, WheelStepsMoveTheCurrentRowByOne) {
    addHits(3);
    wheel(-1);
    EXPECT_EQ(grid.Row(), 2);
    EXPECT_EQ(clicks.count(), 1);
    wheel(-5);  // rows 3 and 4, then the trailing row stops it
    EXPECT_EQ(grid.Row(), 4);
    EXPECT_EQ(clicks.count(), 3);
    wheel(9);  // never onto the header
    EXPECT_EQ(grid.Row(), 1);
    EXPECT_EQ(clicks.count(), 6);
    wheel(1);
    EXPECT_EQ(clicks.count(), 6);
}

TEST_F(Grid, DoubleClickFiresAnywhereAndSelectsNothing) {
    addHits(5);
    doubleClick(grid.viewport(), cell(1, 4));  // the first click made row 4 current
    EXPECT_EQ(grid.Row(), 4);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(doubleClicks.count(), 1);

    clicks.clear();
    const QHeaderView* header = grid.horizontalHeader();
    const QPoint boundary(header->sectionViewportPosition(2) - 1, 9);
    const QPoint below(100, grid.rowViewportPosition(5) + 18 + 20);
    const struct {
        const char* name;
        QWidget* on;
        QPoint at;
    } kPlaces[] = {
        {"header", header->viewport(), headerPoint(2)},
        {"column boundary", header->viewport(), boundary},
        {"running number", grid.viewport(), cell(0, 2)},
        {"below the rows", grid.viewport(), below},
    };
    int expected = 1;
    for (const auto& place : kPlaces) {
        SCOPED_TRACE(place.name);
        doubleClick(place.on, place.at);
        EXPECT_EQ(doubleClicks.count(), ++expected);
        EXPECT_EQ(grid.Row(), 4);
    }
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(grid.ColWidths(1), 300);  // the boundary was not sized to its contents
}

// A text that fits is shown whole; a cut one ends in "…" within the width. A path loses the
// middle of its folders and keeps its file name, or, when the name alone is too wide, the
// name's end; a number keeps its first digits.
TEST(CellText, CutTextsEndInAnEllipsisAndPathsKeepTheirName) {
    // The window's own font, which is there wherever the window runs.
    const QFontMetrics metrics(trawlet::window::windowFont());
    const QString ellipsis(QChar(0x2026));
    const QString deep =
        QStringLiteral("/home/user/projects/trawlet/src/platform/toolkit/Grid.cpp");
    const QString longName = QStringLiteral("/d/") + QString(80, QLatin1Char('n')) + ".txt";
    const struct {
        const char* name;
        QString text;
        int column;
        int width;
        QString starts;
        QString ends;
    } kCases[] = {
        {"path that fits", QStringLiteral("/d/a.txt"), 1, 300, "/d/a.txt", "/d/a.txt"},
        {"deep path", deep, 1, 150, "/home/", "/Grid.cpp"},
        {"path cut to its name", deep, 1, metrics.horizontalAdvance(ellipsis + "/Grid.cpp"),
         ellipsis, "/Grid.cpp"},
        {"name wider than the cell", longName, 1, 100, ellipsis, "n.txt"},
        {"number that fits", QStringLiteral("999"), 0, 28, "999", "999"},
        {"number too wide", QStringLiteral("1023456"), 0, 28, "1", ellipsis},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const QString shown = elidedCellText(c.text, c.column, metrics, c.width);
        EXPECT_LE(metrics.horizontalAdvance(shown), c.width) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(c.starts)) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(c.ends)) << shown.toStdString();
        EXPECT_EQ(shown.contains(ellipsis), c.text != shown) << shown.toStdString();
    }
}

}  // namespace
