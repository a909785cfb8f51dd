#pragma once
// Answering the modal dialog that a test's next step opens. One look from a zero timer can
// come before the dialog is up (it did under Wine on a loaded machine), and a dialog nobody
// answers waits for ever: so the look is made again every few milliseconds until a modal
// widget of the kind asked for is up, and then answered once. A dialog that never comes is
// given up after a while, so that the look cannot answer a later test's dialog.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>

namespace trawlet::testing {

template <class Dialog>
void whenModal(std::function<void(Dialog*)> answer) {
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(5);
    QElapsedTimer since;
    since.start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, since, answer = std::move(answer)] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog && since.elapsed() < 60'000) return;
        timer->stop();
        timer->deleteLater();
        if (dialog) answer(dialog);
    });
    timer->start();
}

}  // namespace trawlet::testing
