#pragma once
#include <QFont>
#include <QStringList>

namespace trawlet::window {

// The window's font: DejaVu Sans Condensed at 11 pixels, the narrow face the controls' widths
// are laid out for (Debian's fonts-dejavu-extra). Where that face is not installed, the face
// the font system offers instead is narrowed, or made smaller if it cannot be narrowed, until
// it is no wider than the condensed face, so the check boxes' captions still fit. Needs the
// QApplication (it asks the font database).
QFont windowFont();

// The families of the faces the program brings itself, registered with the font database on
// the first call: on Windows the condensed face and its bold cut, compiled in; none where the
// system's font configuration has them. Needs the QApplication.
QStringList ownFaces();

}  // namespace trawlet::window
