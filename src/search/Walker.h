#pragma once
#include <string>
#include <string_view>

#include "search/BlockScanner.h"
#include "search/RunOptions.h"
#include "search/SearchHost.h"
#include "search/TurnClock.h"

namespace trawlet::search {

// The walk of one run: lists the folders, scans the matching files and gives the host its
// turns by the run's turn policy. Owns what outlives a file: the turn clock and the block
// scanner's buffers. Used by runSearch, findfiles and findtext, one walker per call.
class Walker {
public:
    Walker(SearchHost& host, const RunOptions& options);

    // One folder: its files that match the mask (as typed at this level), then, when the
    // host's sub-folder option is on after that, each sub-folder with the mask's name part.
    // Each matching file is scanned, then named in the status text, then a turn point
    // follows. Returns early when the host asks to stop. Throws EInOutError.
    void findfiles(const std::string& folder, std::string_view mask);

    // One file, with the host's search text as it is now: every line that holds it becomes
    // one append call, in line order. A file that is no longer a regular file, or that
    // the host refuses, is passed over. Throws EInOutError.
    void findtext(const std::string& path);

private:
    void turnPoint();
    void turnIfDue();

    SearchHost& m_host;
    TurnPolicy m_policy;
    RunCounts* m_counts;
    TurnClock m_clock;
    BlockScanner m_scanner;
    std::string m_status;
};

}  // namespace trawlet::search
