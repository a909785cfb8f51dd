#pragma once
// What the tests of the real window share: the boxes it would show, caught instead of shown;
// a step run at a chosen event-loop turn of a search; the ways a run can go, each for the
// window to take, and a watch on what its turns show; and the window itself, shown and
// exposed.
#include <QTest>
#include <QTimer>
#include <QVector>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "platform/toolkit/TApplication.h"
#include "platform/toolkit/TStringGrid.h"
#include "search/ReferenceWalk.h"
#include "search/Search.h"
#include "window/ShowClock.h"
#include "window/TForm1.h"

namespace trawlet::testing {

struct ShownBox {
    TApplication::Box kind;
    QString caption;
    QString text;
};

// While it lives, every box the application would show is recorded here instead.
class BoxCatcher {
public:
    BoxCatcher() {
        Application->setBoxHook(
            [this](TApplication::Box kind, const QString& caption, const QString& text) {
                boxes.push_back({kind, caption, text});
            });
    }
    ~BoxCatcher() { Application->setBoxHook(nullptr); }
    BoxCatcher(const BoxCatcher&) = delete;
    BoxCatcher& operator=(const BoxCatcher&) = delete;

    QVector<ShownBox> boxes;
};

// Runs `action` at the n-th event-loop turn from now (n counts from 1), or at the first turn
// at which `when` holds: where readers work ahead, turns can come while the run waits for
// them, so a step that needs rows found waits for the rows rather than for a count of turns.
class AtTurn {
public:
    AtTurn(int n, std::function<void()> action)
        : AtTurn([left = n]() mutable { return --left <= 0; }, std::move(action)) {}
    AtTurn(std::function<bool()> when, std::function<void()> action)
        : m_when(std::move(when)), m_action(std::move(action)) {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (!m_when()) return;
            m_timer.stop();
            m_fired = true;
            m_action();
        });
        m_timer.start();
    }
    bool fired() const { return m_fired; }

private:
    QTimer m_timer;
    std::function<bool()> m_when;
    std::function<void()> m_action;
    bool m_fired = false;
};

// The hit rows the window's list shows now.
inline int rowsShown(const window::TForm1& form) { return form.StringGrid1->RowCount() - 2; }

// The ways a run of the window can go, for a test that must hold in each of them: one thread
// that scans line by line with a turn at every point (the reference run, put in the engine's
// place), one thread that scans block by block with turns by its clock, and four readers
// working ahead of a run with turns by its clock. The clocks of the last two find a turn due
// at every point where one may come, so that the turns a run gives do not hang on the
// machine's speed.
struct RunMode {
    const char* name;
    void (*take)(window::TForm1& form);
};

inline const RunMode kRunModes[] = {
    {"one thread, line by line",
     [](window::TForm1& form) {
         form.setSearchRun(
             [](search::SearchHost& host, std::string_view folderText, std::string_view mask) {
                 runSearchEveryPoint(host, folderText, mask);
             });
     }},
    {"time-sliced, one thread",
     [](window::TForm1& form) {
         form.setRunOptions({.turnInterval = std::chrono::nanoseconds(0), .threads = 1});
     }},
    {"time-sliced, four readers",
     [](window::TForm1& form) {
         form.setRunOptions({.turnInterval = std::chrono::nanoseconds(0), .threads = 4});
     }},
};

// A data-driven test's rows, one a mode of kRunModes: its column "mode" is the mode's index.
inline void addRunModes() {
    QTest::addColumn<int>("mode");
    for (int i = 0; i < int(std::size(kRunModes)); ++i) QTest::newRow(kRunModes[i].name) << i;
}

// A watch on a window's runs, for as long as it lives: the window's show clock is the
// watch's, whose time moves on by a share of the show interval at each event-loop turn of a
// run, so that every `turnsAShow`-th turn shows what the run found, however fast the machine
// (every turn by default, as a slow machine's turns would); and the hit rows shown at each
// turn are noted.
class TurnWatch {
public:
    explicit TurnWatch(window::TForm1& form, int turnsAShow = 1)
        : m_form(form), m_turnsAShow(turnsAShow) {
        const std::chrono::nanoseconds interval = window::ShowClock::kInterval;
        const auto step = (interval + std::chrono::nanoseconds(turnsAShow - 1)) / turnsAShow;
        auto now = std::make_shared<window::ShowClock::TimePoint>();
        form.setShowClock(window::ShowClock(interval, [now] { return *now; }));
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this, now, step] {
            if (!m_form.searching()) return;
            m_shown.push_back(rowsShown(m_form));
            *now += step;
        });
        m_timer.start();
    }

    // Whether the rows reached the list while the run went on, and not only at its first
    // turn and at its end: some later turn showed more rows than the first turn did, and
    // fewer than `all`.
    bool rowsGrewDuringTheRun(int all) const {
        if (m_shown.isEmpty()) return false;
        for (const int shown : m_shown)
            if (shown > m_shown.first() && shown < all) return true;
        return false;
    }
    // Whether the rows shown changed only at the turns where a show was due: the first, and
    // every `turnsAShow`-th after it.
    bool rowsChangedOnlyAtShows() const {
        for (qsizetype i = 1; i < m_shown.size(); ++i)
            if (i % m_turnsAShow != 0 && m_shown[i] != m_shown[i - 1]) return false;
        return true;
    }
    // The rows shown at each turn, for a failure's message: "0 1x3 2" for 0, 1, 1, 1, 2.
    QByteArray shownAtTurns() const {
        QByteArray text;
        for (qsizetype i = 0, same = 1; i < m_shown.size(); i += same) {
            same = 1;
            while (i + same < m_shown.size() && m_shown[i + same] == m_shown[i]) ++same;
            if (!text.isEmpty()) text += ' ';
            text += QByteArray::number(m_shown[i]);
            if (same > 1) text += 'x' + QByteArray::number(same);
        }
        return text;
    }

private:
    window::TForm1& m_form;
    const int m_turnsAShow;
    QTimer m_timer;
    QVector<int> m_shown;
};

// How a test's window runs its searches: with the turns users get, or by the reference walk
// with a turn at every point, everything shown at each, for a test that acts at a chosen
// turn (AtTurn).
enum class FormRun { TimeSliced, EveryTurn };

inline std::unique_ptr<window::TForm1> makeForm(FormRun run = FormRun::TimeSliced) {
    auto form = std::make_unique<window::TForm1>();
    if (run == FormRun::EveryTurn) {
        form->setSearchRun(runSearchEveryPoint);
        form->setShowClock(window::ShowClock(std::chrono::nanoseconds(0)));
    }
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) qWarning("window not exposed");
    return form;
}

// The window whose runs go the way of `mode`.
inline std::unique_ptr<window::TForm1> makeForm(const RunMode& mode) {
    auto form = makeForm();
    mode.take(*form);
    return form;
}

inline QString q(const std::string& bytes) { return QString::fromStdString(bytes); }

inline std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace trawlet::testing
