#pragma once
#include <string_view>

namespace trawlet::search {

inline constexpr std::string_view kNoFolderMessage = "Musíte nastavit adresář...";
inline constexpr std::string_view kNoTextMessage = "Musíte zadat text který chcete hledat...";

// Why a run with this folder text and search text may not start, checked before any file
// is touched: an empty folder value first, then an empty text. Empty when the run may start.
// The window shows the message in a box, the command-line tool prints it.
std::string_view refusal(std::string_view folderText, std::string_view text);

}  // namespace trawlet::search
