#pragma once
#include <QIcon>
#include <QImage>

namespace trawlet::window {

// The two button glyphs: 18 x 18 bitmaps in 24-bit colour on magenta, the colour that the
// buttons leave transparent.
QImage searchGlyph();  // a magnifying glass: light-blue lens upper right, orange handle
QImage stopGlyph();    // a red diagonal cross

// The program's icon for title bar and task bar, from 16 to 256 pixels: the PNGs made from
// data/icons/trawlet.svg, the icon that is installed.
QIcon programIcon();

}  // namespace trawlet::window
