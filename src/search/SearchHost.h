#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace trawlet::search {

class OpenedFile;

// What the search needs from whoever runs it: the window, the command-line tool, a test.
// Everything runs on the caller's thread; turn() is the only place other work may run, so
// the options and the stop flag can only change across a turn.
class SearchHost {
public:
    virtual ~SearchHost() = default;
    virtual std::string searchText() = 0;  // read at each file's start, bytes as typed
    virtual bool caseSensitive() = 0;      // read on every line
    virtual bool wholeWord() = 0;          // read on every line
    virtual bool searchSubfolders() = 0;   // read once per folder, after its files
    virtual bool stopRequested() = 0;
    virtual void setStatus(std::string_view text) = 0;
    virtual void turn() = 0;  // let the event loop run once, without waiting
    // One hit: the file's path as walked, the 1-based line, the 1-based byte position.
    virtual void append(std::string_view file, std::int64_t line, std::int64_t position) = 0;
    // Asked once for every regular file the search has opened, before any of its rows:
    // false passes it over, with no rows and no error (the command-line tool refuses its own
    // output file). The default takes every file without looking at it.
    virtual bool acceptFile(std::string_view /*file*/, const OpenedFile& /*opened*/) {
        return true;
    }
};

}  // namespace trawlet::search
