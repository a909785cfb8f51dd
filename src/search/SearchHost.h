#pragma once
#include <string>
#include <string_view>

#include "search/FileEncoding.h"
#include "search/HitSink.h"

namespace trawlet::search {

class OpenedFile;

// What the run asks its host once, at its start, before any file is opened.
class RunHints {
public:
    virtual ~RunHints() = default;
    // Whether acceptFile looks at the opened file's identity. Where it does not, the workers
    // that open files ahead of the run do not find it out, which spares them a system call
    // for every file.
    virtual bool wantsFileIdentity() const { return false; }
    // Whether acceptFile looks at the opened file's stamp (size and last write time, as the
    // search opened it), at the same cost as the identity.
    virtual bool wantsFileStamp() const { return false; }
};

// What a file's scan reads at its turns: the stop flag after each turn, case and whole word
// on every line (after a turn, the line that follows is scanned with the new values).
class LineInputs {
public:
    virtual ~LineInputs() = default;
    virtual bool caseSensitive() = 0;
    virtual bool wholeWord() = 0;
    virtual bool stopRequested() = 0;
};

// What the walk reads besides, each at its own point.
class SearchInputs : public LineInputs {
public:
    virtual std::string searchText() = 0;  // at each file's start, bytes as typed
    // How the file's bytes are read (DecodedText): once per file, when its scan begins,
    // after searchText. The default is the option off.
    virtual FileEncoding textEncoding() { return FileEncoding::Bytes; }
    virtual bool searchSubfolders() = 0;  // once per folder, after its files
};

// The points where the host's own work may run: the only place where the inputs and the
// stop flag can change.
class SearchTurns {
public:
    virtual ~SearchTurns() = default;
    virtual void turn() = 0;  // let the event loop run once, without waiting
    virtual void setStatus(std::string_view text) = 0;
};

// Where the run's rows go: the hits of every file, and before them the word on whether a
// file is searched at all.
class RowSink : public HitSink {
public:
    // Asked by the walk once for every regular file the search has opened, before any of
    // its rows: false passes it over, with no rows and no error (the command-line tool
    // refuses its own output file). The default takes every file without looking at it.
    virtual bool acceptFile(std::string_view /*file*/, const OpenedFile& /*opened*/) {
        return true;
    }
};

// Whoever runs a search: the window, the command-line tool, a test. Everything runs on the
// caller's thread; turn() is the only place other work may run.
class SearchHost : public RunHints, public SearchInputs, public SearchTurns, public RowSink {};

}  // namespace trawlet::search
