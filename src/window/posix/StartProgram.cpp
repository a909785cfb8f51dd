// Not QProcess::startDetached: it takes QStrings and encodes them with QFile::encodeName,
// and Qt 6 decodes a name that is not valid UTF-8 with replacement characters, so such a
// file could not be named. The platform layer's spawn passes the bytes as they are.
#include "window/StartProgram.h"

#include <cerrno>
#include <cstring>

#include "platform/posix/SpawnDetached.h"

namespace trawlet::window {

std::string startProgram(const std::vector<std::string>& arguments) {
    const int error = platform::posix::spawnDetached(arguments);
    switch (error) {
    case 0: return {};
    case ENOENT: return "Program nebyl nalezen.";
    case EACCES:
    case EPERM: return "Program nelze spustit: chybí oprávnění.";
    case ENOEXEC: return "Soubor není spustitelný program.";
    default: return std::string("Program nelze spustit: ") + std::strerror(error);
    }
}

}  // namespace trawlet::window
