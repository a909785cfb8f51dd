#include "platform/toolkit/TsBevel.h"

#include <QPainter>

void TsBevel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A shadow line with a highlight under it reads as a groove cut into the panel.
    painter.setPen(QColor(0x93, 0xb3, 0xd8));
    painter.drawLine(0, 0, width() - 1, 0);
    painter.setPen(QColor(0xff, 0xff, 0xff));
    painter.drawLine(0, 1, width() - 1, 1);
}
