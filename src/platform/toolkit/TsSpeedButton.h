#pragma once
#include <QPixmap>
#include <QToolButton>

class QImage;

// A flat skinned button that shows only its glyph. The glyph is a bitmap whose magenta
// pixels (255, 0, 255) are transparent. With Blend at B percent the glyph is drawn B %
// transparent over the button face while the button rests, and opaque while the mouse is
// over it or it is held down.
class TsSpeedButton : public QToolButton {
    Q_OBJECT
public:
    explicit TsSpeedButton(QWidget* parent = nullptr);

    void setGlyph(const QImage& bitmap);
    int Blend = 0;  // percent

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPixmap m_glyph;
    bool m_hot = false;
};
