/*
 * Paints in two layers, the face by the style and the glyph by hand over it, from a pixmap
 * prepared once in setGlyph and a hover flag kept by the enter and leave events.
 */
#include "platform/toolkit/TsSpeedButton.h"

#include <QImage>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>

TsSpeedButton::TsSpeedButton(QWidget* parent) : QToolButton(parent) {
    setProperty("skinSection", QStringLiteral("SPEEDBUTTON"));
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
}

void TsSpeedButton::setGlyph(const QImage& bitmap) {
    // This format holds each pixel in one 32-bit word, which the QRgb cast below relies on.
    QImage glyph = bitmap.convertToFormat(QImage::Format_ARGB32);
    const QRgb transparent = qRgb(255, 0, 255);
    for (int y = 0; y < glyph.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(glyph.scanLine(y));
        for (int x = 0; x < glyph.width(); ++x) {
            // Alpha is forced to full for the comparison, so magenta matches whatever its alpha; 0
            // is fully transparent.
            if ((line[x] | 0xff000000u) == transparent) line[x] = 0;
        }
    }
    m_glyph = QPixmap::fromImage(glyph);
    update();
}

void TsSpeedButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // With icon and text emptied, the style draws just the face.
    option.icon = QIcon();
    option.text.clear();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
    if (m_glyph.isNull()) return;
    const bool opaque = m_hot || isDown() || Blend <= 0;
    // A Blend of 30 gives a resting glyph 0.7 opacity.
    painter.setOpacity(opaque ? 1.0 : (100 - Blend) / 100.0);
    const QSize size = m_glyph.deviceIndependentSize().toSize();
    QPoint at((width() - size.width()) / 2, (height() - size.height()) / 2);
    if (isDown()) at += QPoint(1, 1);
    painter.drawPixmap(at, m_glyph);
}

void TsSpeedButton::enterEvent(QEnterEvent* event) {
    m_hot = true;
    QToolButton::enterEvent(event);
    update();
}

void TsSpeedButton::leaveEvent(QEvent* event) {
    m_hot = false;
    QToolButton::leaveEvent(event);
    update();
}
