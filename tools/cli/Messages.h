#pragma once
#include <cstdio>
#include <string>
#include <string_view>

namespace trawlet::cli {

// One line on stderr, behind the program's name, as every message of the tool is written.
inline void message(std::string_view text) {
    std::string line = "trawlet-cli: ";
    line.append(text) += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace trawlet::cli
