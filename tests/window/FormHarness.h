#pragma once
// What the tests of the real window share: the boxes it would show, caught instead of shown;
// a step run at a chosen event-loop turn of a search; and the window itself, shown and
// exposed.
#include <QTest>
#include <QTimer>
#include <QVector>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "platform/toolkit/TApplication.h"
#include "search/ReferenceWalk.h"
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

// Runs `action` at the n-th event-loop turn from now (n counts from 1).
class AtTurn {
public:
    AtTurn(int n, std::function<void()> action) : m_left(n), m_action(std::move(action)) {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (--m_left > 0) return;
            m_timer.stop();
            m_action();
        });
        m_timer.start();
    }
    bool fired() const { return m_left <= 0; }

private:
    QTimer m_timer;
    int m_left;
    std::function<void()> m_action;
};

// How a test's window runs its searches: with the turns users get, or by the reference walk
// with a turn at every point, everything shown at each, for a test that acts at a chosen
// turn (AtTurn).
enum class FormRun { TimeSliced, EveryTurn };

inline std::unique_ptr<window::TForm1> makeForm(FormRun run = FormRun::TimeSliced) {
    auto form = std::make_unique<window::TForm1>();
    if (run == FormRun::EveryTurn) {
        form->setSearchRun(runSearchEveryPoint);
        form->setShowInterval(0);
    }
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) qWarning("window not exposed");
    return form;
}

inline QString q(const std::string& bytes) { return QString::fromStdString(bytes); }

inline std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace trawlet::testing
