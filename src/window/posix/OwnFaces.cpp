#include "window/WindowFont.h"

namespace trawlet::window {

// Debian's fonts-dejavu-extra has the condensed face; elsewhere windowFont() narrows another.
QStringList ownFaces() { return {}; }

}  // namespace trawlet::window
