// Windows has no session bus; the folder opens in Explorer as it always has.
#include "window/FileManager.h"

#include "window/HitPreview.h"

namespace trawlet::window {

void showInFileManager(const std::string& file, QObject*) { openHitFolder(file); }

}  // namespace trawlet::window
