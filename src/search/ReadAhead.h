#pragma once
#include <string>
#include <string_view>

#include "search/RunOptions.h"
#include "search/SearchHost.h"

namespace trawlet::search {

// How many reader threads a run with these options works with; 1 or less means none: the
// run does everything on the host's thread.
unsigned readAheadReaders(const RunOptions& options);

// The walk of findfiles, with worker threads ahead of it: one walker thread lists the folders
// the walk will enter, `readers` threads read and scan the files it will reach, in walk order,
// each with the option values the run last saw. With `readers` 1 or less (or where the
// system has no descriptors or thread to spare for workers) the same walk runs with no
// workers, all of it on the caller's thread. The run itself stays on the caller's thread
// and stays the authority: it reads the search text, the options and the stop flag at exactly
// the points where the single walk reads them, gives the turns, sets the statuses and adds
// the rows in walk order. Where a value it reads differs from the one a piece of work ahead
// was made with, everything ahead of that point is redone with the new value (the rest of the
// file from the line after the turn, then what follows), so the rows are those of the single
// walk for every sequence of option changes at turns. An error ends the run when the run
// reaches its file, after that file's earlier rows, as it does in the single walk.
//
// Every worker has ended, and every file and folder they opened is closed, when this returns
// or throws. Throws what the single walk throws.
void findfilesAhead(SearchHost& host, const std::string& folder, std::string_view mask,
                    const RunOptions& options, unsigned readers);

}  // namespace trawlet::search
