#pragma once

namespace trawlet::window {

// The application object's start, before the window is made: Qt's dialogs in Czech, the
// title "Trawlet 1.0" that names the program and captions its boxes, the program's icon.
// Needs the QApplication; main() and the window tests call it.
void startApplication();

}  // namespace trawlet::window
