#include "window/Glyphs.h"

#include <QDir>
#include <QDirIterator>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

// The icons are compiled into the window's static library; naming their initialiser keeps
// them in the link. It has to be declared outside any namespace.
static void loadIconResource() { Q_INIT_RESOURCE(trawlet_icons); }

namespace trawlet::window {
namespace {

constexpr QRgb kTransparent = qRgb(255, 0, 255);

// Antialiased edges are blended onto white first and only then onto magenta where nothing
// was drawn, so no pinkish fringe survives at the glyph's border.
QImage onMagenta(const QImage& drawn) {
    QImage out(drawn.size(), QImage::Format_RGB888);
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor c = QColor::fromRgba(drawn.pixel(x, y));
            if (c.alpha() < 64) {
                out.setPixel(x, y, kTransparent);
                continue;
            }
            const double a = c.alphaF();
            const auto mix = [a](int v) { return static_cast<int>(v * a + 255 * (1 - a) + 0.5); };
            out.setPixel(x, y, qRgb(mix(c.red()), mix(c.green()), mix(c.blue())));
        }
    }
    return out;
}

QImage canvas(int side) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// The magnifying glass, in a square of `side` pixels: lens upper right, handle lower left.
void paintGlass(QPainter& p, double side) {
    const double s = side / 18.0;
    p.setRenderHint(QPainter::Antialiasing);
    // Handle first, so the lens rim covers its upper end.
    QPen handle(QColor(0xe8, 0x7a, 0x10), 3.6 * s, Qt::SolidLine, Qt::RoundCap);
    p.setPen(handle);
    p.drawLine(QPointF(2.6 * s, 15.4 * s), QPointF(7.4 * s, 10.6 * s));
    p.setPen(QPen(QColor(0xff, 0xb0, 0x50), 1.2 * s, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(2.9 * s, 14.4 * s), QPointF(6.6 * s, 10.7 * s));
    const QPointF centre(11.2 * s, 6.8 * s);
    const double radius = 5.2 * s;
    QRadialGradient glass(centre - QPointF(1.6 * s, 1.6 * s), radius * 1.6);
    glass.setColorAt(0.0, QColor(0xf2, 0xfa, 0xff));
    glass.setColorAt(0.55, QColor(0xa8, 0xd8, 0xfa));
    glass.setColorAt(1.0, QColor(0x5c, 0xae, 0xea));
    p.setBrush(glass);
    p.setPen(QPen(QColor(0x2c, 0x5f, 0x9e), 1.5 * s));
    p.drawEllipse(centre, radius, radius);
    p.setPen(QPen(QColor(255, 255, 255, 220), 1.0 * s, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(centre.x() - radius + 1.6 * s, centre.y() - radius + 1.6 * s,
                     (radius - 1.6 * s) * 2, (radius - 1.6 * s) * 2),
              100 * 16, 70 * 16);
}

}  // namespace

QImage searchGlyph() {
    QImage image = canvas(18);
    QPainter p(&image);
    paintGlass(p, 18);
    p.end();
    return onMagenta(image);
}

QImage stopGlyph() {
    QImage image = canvas(18);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x9c, 0x10, 0x10), 4.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4, 4), QPointF(14, 14));
    p.drawLine(QPointF(14, 4), QPointF(4, 14));
    p.setPen(QPen(QColor(0xe8, 0x24, 0x1c), 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4, 4), QPointF(14, 14));
    p.drawLine(QPointF(14, 4), QPointF(4, 14));
    p.end();
    return onMagenta(image);
}

QIcon programIcon() {
    // The installed icon's PNG sizes, compiled in from the same build step (data/icons).
    loadIconResource();
    QIcon icon;
    QDirIterator sizes(QStringLiteral(":/icons/hicolor"), {QStringLiteral("trawlet.png")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (sizes.hasNext()) icon.addFile(sizes.next());
    return icon;
}

}  // namespace trawlet::window
