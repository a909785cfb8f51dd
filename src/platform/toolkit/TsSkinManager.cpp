#include "platform/toolkit/TsSkinManager.h"

#include <QApplication>
#include <QStyleFactory>

void TsSkinManager::setActive(bool active) {
    if (active == m_active) return;
    m_active = active;
    if (!qApp) return;
    if (active) {
        // A fixed base style, so the skin looks the same whatever the desktop prefers.
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
            QApplication::setStyle(fusion);
        }
        qApp->setStyleSheet(styleSheet());
    } else {
        qApp->setStyleSheet(QString());
    }
}

QString TsSkinManager::styleSheet() {
    // Light frost at the top, deeper ice blue at the bottom; white fields with a cool
    // border; hover brightens, pressing darkens.
    return QStringLiteral(R"css(
*[skinSection="FORM"], QDialog {
    background-color: #e6f0fa;
}
QFrame[skinSection="PANEL"] {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1,
        stop:0 #fbfdff, stop:0.45 #e8f2fc, stop:1 #cfe2f5);
    border: none;
    border-bottom: 1px solid #98b8dc;
}
QLabel {
    background: transparent;
}
*[skinSection="LABEL"] {
    color: #000000;
}
QLineEdit[skinSection="EDIT"], QComboBox[skinSection="COMBOBOX"] {
    background: #ffffff;
    color: #000000;
    border: 1px solid #8eb1da;
    border-radius: 2px;
    padding: 0px 3px;
    selection-background-color: #3b8ad9;
    selection-color: #ffffff;
}
QLineEdit[skinSection="EDIT"]:hover, QComboBox[skinSection="COMBOBOX"]:hover {
    border-color: #5f97d6;
}
QLineEdit[skinSection="EDIT"]:focus, QComboBox[skinSection="COMBOBOX"]:focus {
    border-color: #2f7fd0;
}
QComboBox[skinSection="COMBOBOX"] QAbstractItemView {
    background: #ffffff;
    color: #000000;
    border: 1px solid #6f9fd4;
    selection-background-color: #cfe3f8;
    selection-color: #000000;
}
QToolButton[skinSection="SPEEDBUTTON"], QToolButton[skinSection="EDITBUTTON"] {
    border: 1px solid #8eb1da;
    border-radius: 3px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1,
        stop:0 #ffffff, stop:0.5 #e7f1fc, stop:1 #c6dcf4);
}
QToolButton[skinSection="EDITBUTTON"] {
    border: none;
    border-left: 1px solid #b3cbe8;
    border-radius: 0px;
}
QToolButton[skinSection="SPEEDBUTTON"]:hover, QToolButton[skinSection="EDITBUTTON"]:hover {
    border-color: #4f8fd6;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1,
        stop:0 #ffffff, stop:0.5 #dcedfd, stop:1 #a9cdf1);
}
QToolButton[skinSection="SPEEDBUTTON"]:pressed, QToolButton[skinSection="EDITBUTTON"]:pressed {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #a8c9ec, stop:1 #d8e9fa);
}
QSplitter[skinSection="SPLITTER"]::handle {
    background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #c3d9f1, stop:1 #9fbfe3);
}
QTextEdit[skinSection="EDIT"] {
    background: #ffffff;
    color: #000000;
    border: 1px solid #8eb1da;
}
QStatusBar[skinSection="STATUSBAR"] {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f3f8fe, stop:1 #d7e6f6);
    border-top: 1px solid #a9c3e3;
    color: #12304f;
}
QStatusBar[skinSection="STATUSBAR"]::item {
    border: none;
}
QDialog QPushButton, QMessageBox QPushButton {
    min-width: 64px;
    padding: 3px 12px;
    border: 1px solid #8eb1da;
    border-radius: 3px;
    color: #000000;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1,
        stop:0 #ffffff, stop:0.5 #e7f1fc, stop:1 #c6dcf4);
}
QDialog QPushButton:hover, QMessageBox QPushButton:hover {
    border-color: #4f8fd6;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1,
        stop:0 #ffffff, stop:0.5 #dcedfd, stop:1 #a9cdf1);
}
QDialog QPushButton:pressed, QMessageBox QPushButton:pressed {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #a8c9ec, stop:1 #d8e9fa);
}
QDialog QPushButton:default, QMessageBox QPushButton:default {
    border-color: #2f7fd0;
}
QDialog QPushButton:disabled {
    color: #8a9bb0;
    border-color: #bccfe6;
}
QDialog QLineEdit {
    background: #ffffff;
    border: 1px solid #8eb1da;
    border-radius: 2px;
    padding: 1px 3px;
}
)css");
}
