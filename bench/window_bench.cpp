// One search through the real main window, timed from the click on Search to the final
// status text, for bench/window to set against trawlet-cli on the same query.
//
//   window_bench [--case-sensitive] [--turn-ms=N] FOLDER TEXT
//
// --turn-ms sets how much work passes between two event-loop turns (the window's own pace
// otherwise), to see what the turns and their repaints cost.
// Prints one line: seconds, result rows, peak resident KiB, final status text. Runs on the
// offscreen platform unless QT_QPA_PLATFORM says otherwise. The settings file is sent to a
// temporary folder, so a run leaves nothing beside the executable.
#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/toolkit/ResultModel.h"
#include "settings/RecentSettings.h"
#include "window/Startup.h"
#include "window/TForm1.h"

namespace {

constexpr const char* kDone = "Hledání dokončeno";
constexpr const char* kStopped = "Hledání přerušeno";

[[noreturn]] void fail(const QString& why) {
    std::fprintf(stderr, "window_bench: %s\n", why.toUtf8().constData());
    std::fflush(stderr);
    std::_Exit(2);
}

template <class T>
T* control(QWidget* form, const char* name) {
    auto* w = form->findChild<QWidget*>(QString::fromLatin1(name));
    if (!w) fail(QStringLiteral("no control named %1").arg(QLatin1String(name)));
    if (auto* t = qobject_cast<T*>(w)) return t;
    // A skinned control may wrap the Qt one, as the folder edit wraps its line edit.
    if (auto* inner = w->findChild<T*>()) return inner;
    fail(QStringLiteral("control %1 is not a %2")
             .arg(QLatin1String(name), QLatin1String(T::staticMetaObject.className())));
}

// The status text as the user sees it: the bar's message, else the text of a label in it.
QString statusText(QStatusBar* bar) {
    if (!bar->currentMessage().isEmpty()) return bar->currentMessage();
    for (auto* label : bar->findChildren<QLabel*>())
        if (!label->text().isEmpty()) return label->text();
    return {};
}

long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    bool caseSensitive = false;
    long turnMs = -1;  // the window's own pace unless asked
    int first = 1;
    for (; first < argc && std::string(argv[first]).rfind("--", 0) == 0; ++first) {
        const std::string arg = argv[first];
        if (arg == "--case-sensitive") {
            caseSensitive = true;
        } else if (arg.rfind("--turn-ms=", 0) == 0) {
            char* end = nullptr;
            turnMs = std::strtol(arg.c_str() + 10, &end, 10);
            if (*end || turnMs < 0) fail(QStringLiteral("bad --turn-ms"));
        } else {
            break;
        }
    }
    if (argc - first != 2) {
        std::fprintf(stderr, "usage: window_bench [--case-sensitive] [--turn-ms=N] FOLDER TEXT\n");
        return 2;
    }
    QTemporaryDir settingsDir;
    if (!settingsDir.isValid()) fail(QStringLiteral("no temporary folder for the settings"));
    trawlet::settings::setRecentIniPath(
        settingsDir.filePath(QStringLiteral("recent.ini")).toStdString());

    QApplication app(argc, argv);
    trawlet::window::startApplication();
    auto form = std::make_unique<trawlet::window::TForm1>();
    if (turnMs >= 0) {
        trawlet::search::RunOptions options;
        options.turnInterval = std::chrono::milliseconds(turnMs);
        form->setRunOptions(options);
    }
    form->show();
    QApplication::processEvents();

    control<QLineEdit>(form.get(), "sDirectoryEdit")->setText(QString::fromLocal8Bit(argv[first]));
    control<QComboBox>(form.get(), "sComboBoxMask")->setEditText(QStringLiteral("*.*"));
    control<QComboBox>(form.get(), "sEditText")
        ->setEditText(QString::fromLocal8Bit(argv[first + 1]));
    control<QAbstractButton>(form.get(), "sCheckBoxSubDir")->setChecked(true);
    control<QAbstractButton>(form.get(), "sCheckBoxCaseSensitive")->setChecked(caseSensitive);
    control<QAbstractButton>(form.get(), "sCheckBoxWord")->setChecked(false);
    auto* status = control<QStatusBar>(form.get(), "sStatusBar1");
    auto* search = control<QAbstractButton>(form.get(), "sSpeedButton2");
    QApplication::processEvents();

    // A message box would wait for a user who is not there: report it and give up.
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            QString text;
            for (auto* label : modal->findChildren<QLabel*>()) text += label->text() + u' ';
            fail(QStringLiteral("a dialog came up: %1").arg(text.trimmed()));
        }
    });
    watchdog.start(100);

    QElapsedTimer clock;
    clock.start();
    search->click();
    // The search runs inside the click; should it ever be queued instead, wait for its end.
    while (statusText(status) != QString::fromUtf8(kDone) &&
           statusText(status) != QString::fromUtf8(kStopped)) {
        if (clock.elapsed() > 3600 * 1000) fail(QStringLiteral("no final status within an hour"));
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
    }
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;

    long rows = -1;
    ResultModel::Memory memory;
    if (auto* grid = form->findChild<QTableView*>(QStringLiteral("StringGrid1"));
        grid && grid->model()) {
        rows = grid->model()->rowCount() - 1;  // the list always ends with one empty row
        if (const auto* model = qobject_cast<const ResultModel*>(grid->model()))
            memory = model->memory();
    }
    // The rows' own bytes a row: their numbers with their context starts, and the files'.
    const double perRow = rows > 0 ? 1.0 / static_cast<double>(rows) : 0;
    std::printf("%.6f %ld %ld %.2f %.2f %s\n", seconds, rows, peakKiB(),
                static_cast<double>(memory.numbers + memory.contexts) * perRow,
                static_cast<double>(memory.files) * perRow,
                statusText(status).toUtf8().constData());
    return 0;
}
