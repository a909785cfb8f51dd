#pragma once
#include <string>
#include <string_view>

#include "search/RunOptions.h"
#include "search/SearchHost.h"

namespace trawlet::search {

// The walk of one folder: its files that match the mask (as typed at this level), then,
// when the host's sub-folder option is on after that, each sub-folder with the mask's name
// part. Every matching file is scanned by findtext, then named in the status text.
void findfiles(SearchHost& host, const std::string& folder, std::string_view mask,
               const RunOptions& options = {});

// The scan of one file for the host's search text: every line that holds it becomes one
// append call, in line order. Throws EInOutError when the file cannot be read.
void findtext(SearchHost& host, const std::string& file, const RunOptions& options = {});

// The run from its first status text to its last: "Začínám hledat", the folder value of
// folderText, the walk with the mask, then "Hledání dokončeno" (and "Hledání přerušeno"
// after a stop). Clearing the stop flag, the preview and the result list is the caller's.
// Throws EInOutError when a file cannot be read; rows added before stay added.
void runSearch(SearchHost& host, std::string_view folderText, std::string_view mask,
               const RunOptions& options = {});

}  // namespace trawlet::search
