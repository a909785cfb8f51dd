/*
 * Initializes the toolkit's application object before setting its title, then gives Qt the icon
 * for the windows.
 */
#include "window/Startup.h"

#include <QApplication>

#include "platform/toolkit/TApplication.h"
#include "window/Glyphs.h"

namespace trawlet::window {

void startApplication() {
    Application->Initialize();
    Application->setTitle(QString::fromUtf8(kProgramTitle));
    QApplication::setWindowIcon(programIcon());
}

}  // namespace trawlet::window
