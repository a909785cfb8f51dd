#include "platform/toolkit/TApplication.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

namespace {
TApplication theApplication;
}

TApplication* const Application = &theApplication;

void TApplication::Initialize() {
    if (m_translated || !qApp) return;
    m_translated = true;
    // The standard dialogs (the folder dialog above all) come with their Czech texts from
    // the system's Qt translations; without the file they stay in English, nothing more.
    auto* translator = new QTranslator(qApp);
    if (translator->load(QLocale(QLocale::Czech, QLocale::CzechRepublic), "qtbase", "_",
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
    } else {
        delete translator;
    }
}

void TApplication::setTitle(const QString& title) {
    m_title = title;
    // Names the task bar entry; a window whose title already ends in it gets no suffix.
    QGuiApplication::setApplicationDisplayName(title);
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(); }

void TApplication::ShowMessage(const QString& text) { showBox(Box::Message, text); }

void TApplication::ShowException(const QString& text) { showBox(Box::Error, text); }

void TApplication::showBox(Box kind, const QString& text) {
    if (m_hook) {
        m_hook(kind, m_title, text);
        return;
    }
    // No parent: the box is centred on the screen and blocks the whole application.
    QMessageBox box(kind == Box::Error ? QMessageBox::Critical : QMessageBox::NoIcon, m_title, text,
                    QMessageBox::NoButton);
    // The texts carry names from outside (folders, files): a name that looks like markup
    // must show as the characters it is made of.
    box.setTextFormat(Qt::PlainText);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

int TApplication::Ask(const QString& text, const QStringList& buttons) {
    if (buttons.isEmpty()) return -1;
    if (m_askHook) return m_askHook(m_title, text, buttons);
    QMessageBox box(QMessageBox::Question, m_title, text, QMessageBox::NoButton);
    box.setTextFormat(Qt::PlainText);
    QList<QPushButton*> pushes;
    for (const QString& caption : buttons)
        pushes << box.addButton(caption, QMessageBox::ActionRole);
    box.setDefaultButton(pushes.first());
    box.setEscapeButton(pushes.last());
    box.exec();
    const auto chosen = pushes.indexOf(qobject_cast<QPushButton*>(box.clickedButton()));
    return chosen < 0 ? static_cast<int>(buttons.size()) - 1 : static_cast<int>(chosen);
}
