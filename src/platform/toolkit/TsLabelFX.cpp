/*
 * Turns mouse events on a shadowed label into signals, while each handler still passes its event
 * on to QLabel.
 */
#include "platform/toolkit/TsLabelFX.h"

#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>

TsLabelFX::TsLabelFX(const QString& caption, QWidget* parent) : QLabel(caption, parent) {
    setProperty("skinSection", QStringLiteral("LABEL"));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(1, 1);
    shadow->setBlurRadius(3);
    // The fourth number is alpha: 150 of 255 leaves the shadow about 59 % opaque.
    shadow->setColor(QColor(120, 150, 190, 150));
    setGraphicsEffect(shadow);
}

void TsLabelFX::enterEvent(QEnterEvent* event) {
    QLabel::enterEvent(event);
    emit OnMouseEnter();
}

void TsLabelFX::leaveEvent(QEvent* event) {
    QLabel::leaveEvent(event);
    emit OnMouseLeave();
}

void TsLabelFX::mousePressEvent(QMouseEvent* event) {
    // A press of another button clears the flag, so left down, right down, left up gives no click.
    m_pressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void TsLabelFX::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // A click is a press and release of the left button on the label, as with a button.
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click) emit OnClick();
}
