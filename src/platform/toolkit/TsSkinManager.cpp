/*
 * Dresses the running Qt application in one fixed look and takes it off again. Switching on sets a
 * base style, then a palette for the application and for a list of widget classes, then one style
 * sheet; switching off clears the sheet and the palette. The palette and the sheet come from
 * static functions that read no state, so the only thing remembered is whether the skin is on.
 * Several colours are written out in both functions, so a shared colour has to be changed in both.
 */
#include "platform/toolkit/TsSkinManager.h"

#include <QApplication>
#include <QStyleFactory>

namespace {

// The kinds of control for which a desktop theme may give a palette of their own; each
// would otherwise keep the theme's colours under the skin's.
constexpr const char* kThemedClasses[] = {
    "QToolButton",      "QAbstractButton", "QCheckBox",
    "QRadioButton",     "QHeaderView",     "QAbstractItemView",
    "QMessageBoxLabel", "QTabBar",         "QLabel",
    "QGroupBox",        "QMenu",           "QMenuBar",
    "QTextEdit",        "QTextControl",    "QLineEdit",
    "QComboBox",
};

}  // namespace

// Acts only on a change: a repeated value returns at once, which spares a restyling of the whole
// application. When switching on, the per-class palettes have to follow the application's.
void TsSkinManager::setActive(bool active) {
    if (active == m_active) return;
    m_active = active;
    // With no application object there is nothing to style, and only the flag changes.
    if (!qApp) return;
    if (active) {
        // A fixed base style, so the skin looks the same whatever the desktop prefers.
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
            // The factory gives null for a style it does not have, and the current style then
            // stays. QApplication takes ownership of the new one, so it is not deleted here.
            QApplication::setStyle(fusion);
        }
        // The application's palette first: setting it drops the per-class ones.
        const QPalette colours = palette();
        QApplication::setPalette(colours);
        // A class name also covers the classes derived from it: QAbstractButton reaches
        // QPushButton, which the list does not name.
        for (const char* themed : kThemedClasses) QApplication::setPalette(colours, themed);
        qApp->setStyleSheet(styleSheet());
    } else {
        // An empty sheet removes the skin's rules, so widgets are drawn by the base style again.
        qApp->setStyleSheet(QString());
        // A default palette sets no role explicitly, so the application goes back to its default
        // colours. Set without a class name, it also drops the per-class palettes.
        QApplication::setPalette(QPalette());
    }
}

QPalette TsSkinManager::palette() {
    // Black text on white fields and on the pale blue of the panels and dialogs; the
    // selection dark enough for white text on it.
    struct Role {
        QPalette::ColorRole role;
        // Serves the Active and the Inactive group alike, so a window keeps its colours when it
        // loses the focus.
        QColor normal;
        QColor disabled;
    };
    const QColor ink(0x00, 0x00, 0x00);
    // For disabled text and links, a grey blue between the ink and the pale backgrounds.
    const QColor faded(0x7a, 0x8b, 0xa0);
    // The same colour as the #e6f0fa the style sheet gives forms and dialogs, so what is painted
    // from the palette blends in with them.
    const QColor frost(0xe6, 0xf0, 0xfa);
    const QColor face(0xe3, 0xed, 0xf8);
    const QColor white(0xff, 0xff, 0xff);
    // Each row gives a role, its normal colour and its disabled one. Base, for example, is white
    // when enabled and frost when disabled, so a disabled field sinks into the window behind it.
    // Highlight is the #2a6fb8 that the sheet uses for selected text in edit fields.
    const Role roles[] = {
        {QPalette::WindowText, ink, faded},
        {QPalette::Button, face, face},
        {QPalette::Light, white, white},
        {QPalette::Midlight, QColor(0xf0, 0xf6, 0xfc), QColor(0xf0, 0xf6, 0xfc)},
        {QPalette::Dark, QColor(0x7f, 0x9f, 0xc6), QColor(0x9f, 0xb6, 0xd2)},
        {QPalette::Mid, QColor(0xa9, 0xc3, 0xe3), QColor(0xbc, 0xcf, 0xe6)},
        {QPalette::Text, ink, faded},
        {QPalette::BrightText, white, white},
        {QPalette::ButtonText, ink, faded},
        {QPalette::Base, white, frost},
        {QPalette::Window, frost, frost},
        {QPalette::Shadow, QColor(0x4d, 0x6a, 0x8f), QColor(0x8a, 0x9f, 0xba)},
        {QPalette::Highlight, QColor(0x2a, 0x6f, 0xb8), QColor(0xa9, 0xbc, 0xcf)},
        {QPalette::HighlightedText, white, white},
        {QPalette::Link, QColor(0x0b, 0x5c, 0xad), faded},
        {QPalette::LinkVisited, QColor(0x5a, 0x3d, 0x9a), faded},
        {QPalette::AlternateBase, QColor(0xee, 0xf5, 0xfc), frost},
        {QPalette::ToolTipBase, QColor(0xf5, 0xfa, 0xff), QColor(0xf5, 0xfa, 0xff)},
        {QPalette::ToolTipText, ink, ink},
        {QPalette::PlaceholderText, QColor(0x5f, 0x70, 0x86), faded},
    };
    // Starts from the default colours, so a role without a row in the table would keep its
    // default.
    QPalette colours;
    for (const Role& r : roles) {
        colours.setColor(QPalette::Active, r.role, r.normal);
        colours.setColor(QPalette::Inactive, r.role, r.normal);
        colours.setColor(QPalette::Disabled, r.role, r.disabled);
    }
    return colours;
}

// Rules that name a skinSection match only widgets carrying that property, while plain class rules
// such as QLabel or QToolTip reach every widget of the class. Order counts between rules of equal
// weight: EDITBUTTON first shares the SPEEDBUTTON frame, and the later rule of its own takes that
// frame away but for a line on the left.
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
    selection-background-color: #2a6fb8;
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
QStatusBar[skinSection="STATUSBAR"] QProgressBar {
    border: 1px solid #8eb1da;
    border-radius: 2px;
    background: #ffffff;
    color: #000000;
    text-align: center;
    margin-right: 2px;
}
QStatusBar[skinSection="STATUSBAR"] QProgressBar::chunk {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1,
        stop:0 #e2f0fd, stop:0.5 #bcdaf6, stop:1 #9cc6ee);
}
QStatusBar[skinSection="STATUSBAR"] QPushButton {
    padding: 0px 8px;
    margin-right: 2px;
    border: 1px solid #8eb1da;
    border-radius: 2px;
    color: #000000;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1,
        stop:0 #ffffff, stop:0.5 #e7f1fc, stop:1 #c6dcf4);
}
QStatusBar[skinSection="STATUSBAR"] QPushButton:hover {
    border-color: #4f8fd6;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1,
        stop:0 #ffffff, stop:0.5 #dcedfd, stop:1 #a9cdf1);
}
QStatusBar[skinSection="STATUSBAR"] QPushButton:pressed {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #a8c9ec, stop:1 #d8e9fa);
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
QToolTip {
    background-color: #f5faff;
    color: #000000;
    border: 1px solid #8eb1da;
    padding: 1px 2px;
}
QDialog QLineEdit {
    background: #ffffff;
    border: 1px solid #8eb1da;
    border-radius: 2px;
    padding: 1px 3px;
}
)css");
}
