// One copy or one save of many synthetic result rows through the real main window, for
// bench/export: how long the event loop waits at most while the rows are written out, how
// long the job takes and how much memory it needs.
//
//   export_bench --rows=N copy
//   export_bench --rows=N save FILE
//
// Prints one line: seconds of the job, longest gap between two event-loop turns in ms
// (from the command to the job's end, the command's own handler included), the bytes
// written, resident KiB before the rows were made, after it, and at the peak. Runs on the
// offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "platform/toolkit/TApplication.h"
#include "platform/toolkit/TStringGrid.h"
#include "settings/RecentSettings.h"
#include "window/ExportJob.h"
#include "window/Startup.h"
#include "window/TForm1.h"

namespace {

[[noreturn]] void fail(const char* why) {
    std::fprintf(stderr, "export_bench: %s\n", why);
    std::_Exit(2);
}

long residentKiB() {
    long pages = 0, resident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Rows shaped as a search of a source tree gives them: a few hits a file, paths of some
// sixty bytes, line numbers in the thousands.
void fill(TStringGrid& grid, long rows) {
    std::string name;
    for (long i = 0; i < rows; ++i) {
        const long file = i / 7;
        if (i % 7 == 0)
            name = "/usr/src/linux-6.1/drivers/net/ethernet/vendor" + std::to_string(file % 300) +
                   "/driver_source_" + std::to_string(file) + ".c";
        grid.addresult(name, 1 + (i * 37) % 9000, 1 + (i * 11) % 80);
    }
    grid.flushRows();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    long rows = 0;
    int at = 1;
    if (at < argc && std::string(argv[at]).rfind("--rows=", 0) == 0)
        rows = std::strtol(argv[at++] + 7, nullptr, 10);
    if (rows <= 0 || at >= argc) fail("usage: export_bench --rows=N copy | save FILE");
    const std::string mode = argv[at++];
    if (mode != "copy" && !(mode == "save" && at < argc))
        fail("usage: export_bench --rows=N copy | save FILE");

    QTemporaryDir settingsDir;
    trawlet::settings::setRecentIniPath(
        settingsDir.filePath(QStringLiteral("recent.ini")).toStdString());
    QApplication app(argc, argv);
    trawlet::window::startApplication();
    Application->setAskHook([](const QString&, const QString&, const QStringList&) { return 0; });
    Application->setBoxHook([](TApplication::Box, const QString&, const QString& text) {
        fail(text.toUtf8().constData());
    });
    auto form = std::make_unique<trawlet::window::TForm1>();
    form->show();
    QApplication::processEvents();

    const long before = residentKiB();
    fill(*form->StringGrid1, rows);
    QApplication::processEvents();
    const long filled = residentKiB();

    // Every turn of the event loop runs this timer once; the longest time between two runs
    // is the longest the window waited for anything.
    QElapsedTimer clock, sinceTurn;
    qint64 longestGap = 0;
    QTimer turns;
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTurn.nsecsElapsed());
        sinceTurn.start();
    });
    bool started = false, ended = false;
    qint64 jobNs = 0;
    QTimer::singleShot(0, [&] {
        clock.start();
        if (mode == "copy") {
            // What Ctrl+A and Ctrl+C do, in one handler: the selection's repaint and the copy's
            // start fall in the same gap.
            form->StringGrid1->selectAll();
            form->copyRows(form->StringGrid1->SelectedRanges());
        } else {
            form->saveRows(QString::fromLocal8Bit(argv[at]));
        }
        auto* job = form->exportJob();
        if (!job) fail("no job started");
        started = true;
        QObject::connect(job, &trawlet::window::ExportJob::finished, [&](auto outcome) {
            if (outcome != trawlet::window::ExportJob::Outcome::Done)
                fail("the job did not end well");
            jobNs = clock.nsecsElapsed();
            ended = true;
        });
    });
    sinceTurn.start();
    turns.start();
    while (!ended) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    turns.stop();
    longestGap = std::max(longestGap, sinceTurn.nsecsElapsed());
    if (!started) fail("never started");

    long long bytes = 0;
    if (mode == "copy") {
        bytes = QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain")).size();
    } else {
        std::ifstream out(argv[at], std::ios::binary | std::ios::ate);
        bytes = static_cast<long long>(out.tellg());
    }
    std::printf("%.6f %.3f %lld %ld %ld %ld\n", static_cast<double>(jobNs) / 1e9,
                static_cast<double>(longestGap) / 1e6, bytes, before, filled, peakKiB());
    return 0;
}
