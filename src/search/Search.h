#pragma once
#include <chrono>
#include <string>
#include <string_view>

#include "search/SearchHost.h"

namespace trawlet::search {

struct RunOptions {
    // A turn is given at a turn point only when this much work has passed since the last
    // one. Zero gives a turn at every turn point (tests use it to act at a chosen turn).
    std::chrono::nanoseconds turnInterval = std::chrono::milliseconds(10);
};

// The folder the search walks: the folder edit's text with every component after the
// first separator replaced by the name the file system stores for it.
std::string folderValue(std::string_view editText);

// The run from its first status text to its last: "Začínám hledat", the folder value of
// folderText, the walk with the mask, then "Hledání dokončeno" (and "Hledání přerušeno"
// after a stop). Clearing the stop flag, the preview and the result list is the caller's.
// Throws EInOutError when a file cannot be read; rows added before stay added.
void runSearch(SearchHost& host, std::string_view folderText, std::string_view mask,
               const RunOptions& options = {});

}  // namespace trawlet::search
