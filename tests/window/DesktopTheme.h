#pragma once
// What a desktop theme hands a Qt program at its start: a palette for the application and,
// as themes such as Plasma's do, palettes of their own for kinds of control and tooltips.
// The dark one is a typical dark theme's (light text on near-black); the light one is Qt's
// own default. Tests and the screenshot tool set one before they make the window.
#include <QApplication>
#include <QPalette>
#include <QToolTip>

namespace trawlet::testing {

inline QPalette darkDesktopPalette() {
    const QColor window(0x31, 0x36, 0x3b), text(0xef, 0xf0, 0xf1), base(0x23, 0x26, 0x29);
    QPalette dark(text, window, QColor(0x40, 0x46, 0x4c), QColor(0x19, 0x1b, 0x1d),
                  QColor(0x25, 0x29, 0x2c), text, QColor(0xff, 0xff, 0xff), base, window);
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    dark.setColor(QPalette::HighlightedText, text);
    dark.setColor(QPalette::ToolTipBase, window);
    dark.setColor(QPalette::ToolTipText, text);
    dark.setColor(QPalette::PlaceholderText, QColor(0xa0, 0xa0, 0xa0));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x6e, 0x71, 0x75));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x6e, 0x71, 0x75));
    return dark;
}

inline QPalette lightDesktopPalette() {
    const QColor window(0xef, 0xef, 0xef);
    QPalette light(Qt::black, window, Qt::white, window.darker(150), window.darker(130), Qt::black,
                   Qt::white, Qt::white, window);
    light.setColor(QPalette::Highlight, QColor(48, 140, 198));
    light.setColor(QPalette::HighlightedText, Qt::white);
    return light;
}

inline void applyDesktopPalette(const QPalette& palette) {
    QApplication::setPalette(palette);
    for (const char* kind : {"QAbstractButton", "QCheckBox", "QAbstractItemView", "QHeaderView",
                             "QLabel", "QLineEdit", "QTextEdit", "QMenu", "QMessageBoxLabel"})
        QApplication::setPalette(palette, kind);
    QToolTip::setPalette(palette);
}

}  // namespace trawlet::testing
