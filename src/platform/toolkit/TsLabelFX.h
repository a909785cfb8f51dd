#pragma once
#include <QLabel>

// A label drawn with a soft text shadow that reports the mouse entering, leaving and
// clicking it, so that the window can make a link of it.
class TsLabelFX : public QLabel {
    Q_OBJECT
public:
    explicit TsLabelFX(const QString& caption, QWidget* parent = nullptr);

signals:
    void OnMouseEnter();
    void OnMouseLeave();
    void OnClick();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_pressed = false;
};
