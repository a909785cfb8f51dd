#include "platform/toolkit/TsSplitter.h"

#include <QMouseEvent>
#include <QSplitterHandle>

namespace {

// Qt's handle snaps a pane at half its minimum; this one leaves every decision to dragTo.
class Handle : public QSplitterHandle {
public:
    Handle(TsSplitter* parent) : QSplitterHandle(Qt::Horizontal, parent), m_splitter(parent) {
        setCursor(Qt::SplitHCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            // The handle may be wider than the bar it draws, so the grab is measured from
            // the left pane's edge rather than from the handle's.
            m_grab = mouseX(event) - m_splitter->sizes().value(0);
            m_dragging = true;
        }
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!m_dragging || !(event->buttons() & Qt::LeftButton)) return;
        m_splitter->dragTo(mouseX(event) - m_grab);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) m_dragging = false;
    }

private:
    int mouseX(QMouseEvent* event) const {
        return m_splitter->mapFromGlobal(event->globalPosition().toPoint()).x();
    }

    TsSplitter* m_splitter;
    int m_grab = 0;
    bool m_dragging = false;
};

}  // namespace

TsSplitter::TsSplitter(QWidget* parent) : QSplitter(Qt::Horizontal, parent) {
    setProperty("skinSection", QStringLiteral("SPLITTER"));
    setHandleWidth(2);
    setChildrenCollapsible(true);
}

QSplitterHandle* TsSplitter::createHandle() { return new Handle(this); }

void TsSplitter::dragTo(int x) {
    if (count() != 2) return;
    const int room = width() - handleWidth();
    int right = room - x;
    if (right <= MinSize) right = 0;
    int left = room - right;
    if (left < MinSize) {
        left = std::min(MinSize, room);
        right = room - left;
    }
    setSizes({left, right});
}
