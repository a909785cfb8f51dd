#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "search/BlockScanner.h"
#include "search/RunOptions.h"
#include "search/SearchHost.h"
#include "search/TurnClock.h"

namespace trawlet::search {

// The walk of one run: lists the folders, scans the matching files and gives the host its
// turns by the run's turn policy. Owns what outlives a file: the turn clock, the block
// scanner's buffers, and the way down from the top as a stack of small levels on the heap,
// so that a tree of any depth is walked in small memory. Used by runSearch, findfiles and
// findtext, one walker per call.
class Walker {
public:
    Walker(SearchHost& host, const RunOptions& options);

    // One folder: its files that match the mask, then, when the host's sub-folder option is
    // on after that, each sub-folder with the mask's name part. At the top, the mask as
    // typed (a folder part in it picks where the top lists) and each name listed taken as
    // the top's own file of that name (see listedAsFile). Each matching file is scanned,
    // then named in the status text, then a turn point follows. A stop ends each folder's walk
    // where it is, so that no further file is scanned. Throws EInOutError, with every listing
    // closed.
    void findfiles(const std::string& folder, std::string_view mask);

    // One file, with the host's search text as it is now: every line that holds it becomes
    // one append call, in line order. A file that is no longer a regular file, or that
    // the host refuses, is passed over. Throws EInOutError.
    void findtext(const std::string& path);

private:
    struct Level;

    // One folder's stop test and file pass with `mask`, then its sub-folder option; true
    // when its sub-folders are walked next. `folder` ends in the separator; with
    // `elsewhere`, the mask's folder part lists another folder than `folder`.
    bool walkFiles(const std::string& folder, std::string_view mask, bool elsewhere);
    // Closes the sub-folder listings of the levels that will not be needed again.
    static void letGo(std::vector<Level>& levels);
    void turnPoint();
    void turnIfDue();

    SearchHost& m_host;
    TurnPolicy m_policy;
    RunCounts* m_counts;
    TurnClock m_clock;
    BlockScanner m_scanner;
    std::string m_file;  // the path of the file being scanned
    std::string m_status;
};

}  // namespace trawlet::search
