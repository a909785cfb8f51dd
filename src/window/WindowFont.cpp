#include "window/WindowFont.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QString>

#include <algorithm>

namespace trawlet::window {
namespace {

const QString kFace = QStringLiteral("DejaVu Sans Condensed");
constexpr int kPixelSize = 11;

// A Czech sentence with most of the letters of the window's captions, and its width in pixels
// in the condensed face at kPixelSize: a stand-in face is allowed no more room than that.
const QString kSample = QStringLiteral("Příliš žluťoučký kůň úpěl ďábelské ódy");
constexpr int kSampleWidth = 187;

int sampleWidth(const QFont& font) { return QFontMetrics(font).horizontalAdvance(kSample); }

}  // namespace

QFont windowFont() {
    ownFaces();
    QFont font(kFace);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(kPixelSize);
    if (QFontDatabase::hasFamily(kFace)) return font;

    const int natural = sampleWidth(font);
    if (natural <= kSampleWidth) return font;
    // Qt narrows a scalable face that has no condensed cut of its own; start just above the
    // proportional guess, since glyph advances are rounded to whole pixels.
    int stretch = std::min(100, kSampleWidth * 100 / natural + 2);
    for (; stretch >= QFont::UltraCondensed; --stretch) {
        font.setStretch(stretch);
        if (sampleWidth(font) <= kSampleWidth) return font;
    }
    // A face that does not stretch (a bitmap face): a smaller size instead.
    font.setStretch(QFont::Unstretched);
    for (int size = kPixelSize - 1; size >= 8; --size) {
        font.setPixelSize(size);
        if (sampleWidth(font) <= kSampleWidth) break;
    }
    return font;
}

}  // namespace trawlet::window
