#pragma once
// How a test runs a search: the program's run with chosen options, or the reference walk
// (ReferenceWalk) with a turn at every point, for a test that acts at a chosen turn and for
// the comparisons of the two.
#include <string>
#include <string_view>

#include "search/ReferenceWalk.h"
#include "search/RunOptions.h"
#include "search/Search.h"
#include "search/SearchHost.h"

namespace trawlet::testing {

struct EveryTurn {};
// The reference walk: a turn at every point where a run may give one, line by line.
inline constexpr EveryTurn kEveryTurn;

struct SearchWay {
    SearchWay(const search::RunOptions& run) : options(run) {}
    SearchWay(EveryTurn) : everyTurn(true) {}

    search::RunOptions options;
    bool everyTurn = false;
};

// runSearch and findtext the way `way` says. Found beside search::runSearch and
// search::findtext for an argument of these types.
inline void runSearch(search::SearchHost& host, std::string_view folderText, std::string_view mask,
                      const SearchWay& way) {
    if (way.everyTurn)
        runSearchEveryPoint(host, folderText, mask);
    else
        search::runSearch(host, folderText, mask, way.options);
}

inline void findtext(search::SearchHost& host, const std::string& file, const SearchWay& way) {
    if (way.everyTurn)
        ReferenceWalk(host).findtext(file);
    else
        search::findtext(host, file, way.options);
}

}  // namespace trawlet::testing
