// The preview of a hit far into a big file, for bench/preview: how long the window's thread
// is held by a click on the row, and how long until the pane has its lines.
//
//   preview_bench FILE LINE [NEAR]
//
// Prints one line of milliseconds: the first preview's hold of the window and its wait for
// the lines (read off the window's thread), then the same for a second row of the file at
// line NEAR (default LINE + 1000, from a place kept by the first), the longest gap between
// event-loop turns over both, and last the hold of the old way (the whole read on the
// window's thread, from the file's start). Runs on the offscreen platform.
#include <QApplication>
#include <QElapsedTimer>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "search/SearchedFile.h"
#include "window/HitPreview.h"
#include "window/HitPreviewer.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc < 3) {
        std::fprintf(stderr, "usage: preview_bench FILE LINE [NEAR]\n");
        return 2;
    }
    QApplication app(argc, argv);
    const std::string file = argv[1];
    const std::int64_t line = std::strtoll(argv[2], nullptr, 10);
    const std::int64_t near = argc > 3 ? std::strtoll(argv[3], nullptr, 10) : line + 1000;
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
    sinceTurn.start();
    turns.start();
    const auto preview = [&](std::int64_t at, double& hold, double& wait) {
        QElapsedTimer clock;
        clock.start();
        previewer.show(file, at, stamp);
        hold = clock.nsecsElapsed() / 1e6;
        while (previewer.pending()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        wait = clock.nsecsElapsed() / 1e6;
    };
    double hold1, wait1, hold2, wait2;
    preview(line, hold1, wait1);
    preview(near, hold2, wait2);
    turns.stop();

    QTextEdit old;
    QElapsedTimer clock;
    clock.start();
    trawlet::window::showHitPreview(&old, file, line);
    const double oldHold = clock.nsecsElapsed() / 1e6;
    // The first row once more: from the place kept, the lines of the read from the start.
    previewer.show(file, line, stamp);
    while (previewer.pending()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const bool same = pane.toPlainText() == old.toPlainText();
    std::printf("%.3f %.3f %.3f %.3f %.3f %.3f %s\n", hold1, wait1, hold2, wait2, longestGap / 1e6,
                oldHold, same ? "same" : "DIFFERENT");
    return same ? 0 : 1;
}
