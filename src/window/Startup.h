#pragma once

namespace trawlet::window {

// Names the program in the title bar and captions its boxes.
inline constexpr char kProgramTitle[] = "Trawlet 1.0";

// The application object's start, before the window is made: Qt's dialogs in Czech, the
// program's title, the program's icon.
// Needs the QApplication; main() and the window tests call it.
void startApplication();

}  // namespace trawlet::window
