#include "search/Search.h"

#include "search/FolderValue.h"
#include "search/ReadAhead.h"
#include "search/Walker.h"

namespace trawlet::search {

void findfiles(SearchHost& host, const std::string& folder, std::string_view mask,
               const RunOptions& options) {
    Walker(host, options).findfiles(folder, mask);
}

void findtext(SearchHost& host, const std::string& file, const RunOptions& options) {
    Walker(host, options).findtext(file);
}

void runSearch(SearchHost& host, std::string_view folderText, std::string_view mask,
               const RunOptions& options) {
    host.setStatus("Začínám hledat");
    const std::string folder = folderValue(folderText);
    // An empty folder value is refused before a run; never let it become the root.
    if (!folder.empty()) {
        if (options.turns == TurnPolicy::EveryPoint)
            Walker(host, options).findfiles(folder, mask);
        else
            findfilesAhead(host, folder, mask, options, readAheadReaders(options));
    }
    host.setStatus("Hledání dokončeno");
    if (host.stopRequested()) host.setStatus("Hledání přerušeno");
}

}  // namespace trawlet::search
