#pragma once
#include <string>
#include <string_view>

#include "Console.h"

namespace trawlet::cli {

// One line on stderr, behind the program's name, as every message of the tool is written.
inline void message(std::string_view text) {
    std::string line = "trawlet-cli: ";
    writeMessage(line.append(text));
}

}  // namespace trawlet::cli
