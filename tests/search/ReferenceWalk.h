#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "search/SearchHost.h"

namespace trawlet::testing {

// The walk of one run the simplest way, on the caller's thread: the recursive walk over the
// layer's listings, each file scanned one line at a time (scanLineByLine), a turn at every
// point where a run may give one. The program's run (search::runSearch) must give the same
// rows, statuses and errors whatever its threads and turns; the tests compare the two, and
// act at a chosen turn through this one. Owns the way down from the top as a stack of small
// levels on the heap, so that a tree of any depth is walked in small memory.
class ReferenceWalk {
public:
    explicit ReferenceWalk(search::SearchHost& host) : m_host(host) {}

    // One folder: its files that match the mask, then, when the host's sub-folder option is
    // on after that, each sub-folder with the mask's name part. At the top, the mask as
    // typed (a folder part in it picks where the top lists) and each name listed taken as
    // the top's own file of that name (see listedAsFile). Each matching file is scanned,
    // then named in the status text, then a turn follows. A stop ends each folder's walk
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

    search::SearchHost& m_host;
    std::string m_file;  // the path of the file being scanned
    std::string m_status;
};

// runSearch's statuses around the reference walk of the folder value of folderText.
void runSearchEveryPoint(search::SearchHost& host, std::string_view folderText,
                         std::string_view mask);

}  // namespace trawlet::testing
