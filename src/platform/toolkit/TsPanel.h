#pragma once
#include <QFrame>
#include <QRect>
#include <QVector>

// Where a control stays when its parent changes size: each edge it is anchored to keeps its
// distance from that edge of the parent. Left and top alone keep place and size.
enum TAnchor { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

// A skinned panel that places its controls at fixed pixel positions and moves or
// stretches them by their anchors when it is resized.
class TsPanel : public QFrame {
    Q_OBJECT
public:
    explicit TsPanel(QWidget* parent = nullptr);

    // Puts `control` at `bounds` (relative to this panel as it is sized now) and keeps it
    // there by `anchors` from then on.
    void place(QWidget* control, const QRect& bounds, int anchors = akLeft | akTop);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Placed {
        QWidget* control;
        QRect bounds;
        QSize parentSize;
        int anchors;
    };
    void apply(const Placed& placed) const;
    QVector<Placed> m_placed;
};
