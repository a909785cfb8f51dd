#include "window/Startup.h"

#include <QApplication>

#include "platform/toolkit/TApplication.h"
#include "window/Glyphs.h"

namespace trawlet::window {

void startApplication() {
    Application->Initialize();
    Application->setTitle(QStringLiteral("Trawlet 1.0"));
    QApplication::setWindowIcon(programIcon());
}

}  // namespace trawlet::window
