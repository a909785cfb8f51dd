/*
 * Keeps each control's bounds together with the panel size they were given for, and works out its
 * geometry anew from that pair on every resize.
 */
#include "platform/toolkit/TsPanel.h"

#include <algorithm>

TsPanel::TsPanel(QWidget* parent) : QFrame(parent) {
    setProperty("skinSection", QStringLiteral("PANEL"));
    setFrameShape(QFrame::NoFrame);
    setAttribute(Qt::WA_StyledBackground, true);
}

void TsPanel::place(QWidget* control, const QRect& bounds, int anchors) {
    Placed placed{control, bounds, size(), anchors};
    m_placed.push_back(placed);
    apply(placed);
}

void TsPanel::apply(const Placed& placed) const {
    // Measured from the size at placement, so repeated resizes add up no error. Left 10, width 80
    // in a panel 200 wide, now 260: dw is 60, so both side anchors give width 140, right alone
    // gives left 70.
    const int dw = width() - placed.parentSize.width();
    const int dh = height() - placed.parentSize.height();
    QRect r = placed.bounds;
    if (placed.anchors & akRight) {
        if (placed.anchors & akLeft)
            r.setWidth(std::max(0, r.width() + dw));
        else
            r.moveLeft(r.left() + dw);
    }
    if (placed.anchors & akBottom) {
        if (placed.anchors & akTop)
            r.setHeight(std::max(0, r.height() + dh));
        else
            r.moveTop(r.top() + dh);
    }
    placed.control->setGeometry(r);
}

void TsPanel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    for (const Placed& placed : m_placed) apply(placed);
}
