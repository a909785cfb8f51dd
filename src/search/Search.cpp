#include "search/Search.h"

#include <optional>

#include "search/BlockScanner.h"
#include "search/DecodedText.h"
#include "search/EInOutError.h"
#include "search/FolderValue.h"
#include "search/ReadAhead.h"
#include "search/SearchedFile.h"
#include "search/TurnClock.h"

namespace trawlet::search {

void findfiles(SearchHost& host, const std::string& folder, std::string_view mask,
               const RunOptions& options) {
    findfilesAhead(host, folder, mask, options, readAheadReaders(options));
}

void findtext(SearchHost& host, const std::string& file, const RunOptions& options) {
    std::string text = host.searchText();
    const FileEncoding encoding = host.textEncoding();
    if (host.stopRequested()) return;
    TurnClock clock(options.turns == TurnPolicy::Never ? TurnClock::kNever : options.turnInterval);
    try {
        SearchedFile opened(file);
        std::optional<DecodedText> decoded;
        io::ByteSource& source = textOf(opened, encoding, decoded);
        // What is no longer a regular file is passed over as the walk passes over FIFOs and
        // devices; what the host refuses (its own output) is passed over too.
        if (opened.regular() && host.acceptFile(file, opened))
            BlockScanner().scan(source, host, file, std::move(text), clock,
                                {.decoded = decoded.has_value()});
        opened.close();
    } catch (EInOutError& failure) {
        failure.setFile(file);
        throw;
    }
}

void runSearch(SearchHost& host, std::string_view folderText, std::string_view mask,
               const RunOptions& options) {
    host.setStatus("Začínám hledat");
    const std::string folder = folderValue(folderText);
    // An empty folder value is refused before a run; never let it become the root.
    if (!folder.empty()) findfiles(host, folder, mask, options);
    host.setStatus("Hledání dokončeno");
    if (host.stopRequested()) host.setStatus("Hledání přerušeno");
}

}  // namespace trawlet::search
