// The preview of a hit far into a big file, for bench/preview: how long the window's thread
// is held by a click on the row, and how long until the pane has its lines.
//
//   preview_bench FILE LINE
//
// First searches FILE for "e" as the window does (every line of bench/preview's file holds
// one), keeping the rows of lines LINE - 1000 to LINE with their context starts. Then prints
// one line of milliseconds:
//   1. 2. the preview of the row at LINE: the hold of the window's thread, the wait for its
//         lines (from the row's context start);
//   3. 4. the Down key held through the 1,000 rows before it, one row at every event-loop
//         turn: the longest hold of one row, the longest gap between two turns;
//   5. 6. the same row without its context start (as before it was kept): hold and wait,
//         read off the window's thread from the file's start;
//   7.    the old way's hold: the whole read on the window's thread, from the start;
// and "same" when the pane's lines are those of the read from the start, at LINE and at the
// last row of the sweep. Runs on the offscreen platform.
#include <QApplication>
#include <QElapsedTimer>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "search/Search.h"
#include "search/SearchHost.h"
#include "search/SearchedFile.h"
#include "window/HitPreview.h"
#include "window/HitPreviewer.h"

namespace {

constexpr std::int64_t kSweep = 1000;

// The rows of lines [first, last] of a search for "e", each with its context start.
std::map<std::int64_t, std::uint64_t> searchRows(const std::string& file, std::int64_t first,
                                                 std::int64_t last) {
    struct Host : trawlet::search::SearchHost {
        std::int64_t first = 0, last = 0;
        std::map<std::int64_t, std::uint64_t> rows;
        std::string searchText() override { return "e"; }
        bool caseSensitive() override { return true; }
        bool wholeWord() override { return false; }
        bool searchSubfolders() override { return false; }
        bool stopRequested() override { return false; }
        void setStatus(std::string_view) override {}
        void turn() override {}
        bool wantsContextStarts() const override { return true; }
        bool append(const trawlet::search::Hit& hit) override {
            const std::int64_t line = hit.line.value();
            if (first <= line && line <= last) rows[line] = hit.contextStart;
            return true;
        }
    } host;
    host.first = first;
    host.last = last;
    trawlet::search::findtext(host, file, {.turns = trawlet::search::TurnPolicy::Never});
    return host.rows;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc < 3) {
        std::fprintf(stderr, "usage: preview_bench FILE LINE\n");
        return 2;
    }
    QApplication app(argc, argv);
    const std::string file = argv[1];
    const std::int64_t line = std::strtoll(argv[2], nullptr, 10);
    const std::int64_t from = std::max<std::int64_t>(line - kSweep, 1);
    const auto rows = searchRows(file, from, line);
    if (!rows.count(line) || rows.at(line) == 0) {
        std::fprintf(stderr, "preview_bench: the search gave line %lld no context start\n",
                     static_cast<long long>(line));
        return 1;
    }
    // The stamp the search would have taken.
    const auto stamp = trawlet::search::SearchedFile(file).stamp();
    QTextEdit pane;
    pane.show();
    trawlet::window::HitPreviewer previewer(&pane);

    QElapsedTimer sinceTurn;
    qint64 longestGap = 0;
    QTimer turns;
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTurn.nsecsElapsed());
        sinceTurn.start();
    });
    const auto preview = [&](trawlet::window::HitPreviewer& into, std::int64_t at,
                             std::uint64_t context, double& hold, double& wait) {
        QElapsedTimer clock;
        clock.start();
        into.show(file, at, stamp, trawlet::search::FileEncoding::Bytes, context);
        hold = clock.nsecsElapsed() / 1e6;
        while (into.pending()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        wait = clock.nsecsElapsed() / 1e6;
    };
    double hold1, wait1;
    preview(previewer, line, rows.at(line), hold1, wait1);
    const QString atLine = pane.toPlainText();

    // Down held: a row at every turn of the event loop, which is more often than any key
    // repeats.
    double longestHold = 0;
    std::int64_t next = from;
    QTimer down;
    down.setInterval(0);
    QObject::connect(&down, &QTimer::timeout, [&] {
        if (next >= line) {
            down.stop();
            return;
        }
        QElapsedTimer clock;
        clock.start();
        const auto row = rows.find(next);
        previewer.show(file, next, stamp, trawlet::search::FileEncoding::Bytes,
                       row == rows.end() ? 0 : row->second);
        longestHold = std::max(longestHold, clock.nsecsElapsed() / 1e6);
        ++next;
    });
    sinceTurn.start();
    turns.start();
    down.start();
    while (down.isActive() || previewer.pending()) QApplication::processEvents();
    turns.stop();
    const QString lastOfSweep = pane.toPlainText();

    QTextEdit other;
    trawlet::window::HitPreviewer without(&other);
    double hold2, wait2;
    preview(without, line, 0, hold2, wait2);
    const bool sameWithout = other.toPlainText() == atLine;
    // The last row of the sweep once more, from a place that read kept on its way.
    double holdAgain, waitAgain;
    preview(without, line - 1, 0, holdAgain, waitAgain);
    const bool sameSweep = other.toPlainText() == lastOfSweep;

    QTextEdit old;
    QElapsedTimer clock;
    clock.start();
    trawlet::window::showHitPreview(&old, file, line);
    const double oldHold = clock.nsecsElapsed() / 1e6;
    const bool same = atLine == old.toPlainText() && sameWithout && sameSweep;
    std::printf("%.3f %.3f %.3f %.3f %.3f %.3f %.3f %s\n", hold1, wait1, longestHold,
                longestGap / 1e6, hold2, wait2, oldHold, same ? "same" : "DIFFERENT");
    return same ? 0 : 1;
}
