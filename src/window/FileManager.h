#pragma once
#include <string>

class QObject;

namespace trawlet::window {

// "Otevřít složku": asks the desktop's file manager to show `file` (raw bytes of its name)
// selected in its folder. Returns at once; the window never waits for the answer. When no
// file manager answers within kFileManagerWaitMs, or one refuses, the folder is opened with
// the desktop's opener as a double-click opens a file. `context` ends the wait with it.
inline constexpr int kFileManagerWaitMs = 1000;
void showInFileManager(const std::string& file, QObject* context);

}  // namespace trawlet::window
