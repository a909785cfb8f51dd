#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "search/FileEncoding.h"

namespace trawlet::search {

class OpenedFile;

// The most of a hit line that the search hands to a host that asks for the line's bytes.
inline constexpr std::size_t kLineTextLimit = 4096;
// From this file offset on, a hit's context start (SearchHost::appendAt) is worth keeping: a
// preview of a nearer hit reads the file from its start in well under a millisecond.
inline constexpr std::uint64_t kContextFrom = 256 * 1024;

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
    // How the file's bytes are read (DecodedText): read once per file, when its scan begins,
    // after searchText. The default is the option off.
    virtual FileEncoding textEncoding() { return FileEncoding::Bytes; }
    virtual void setStatus(std::string_view text) = 0;
    virtual void turn() = 0;  // let the event loop run once, without waiting
    // One hit: the file's path as walked, the 1-based line, the 1-based byte position.
    virtual void append(std::string_view file, std::int64_t line, std::int64_t position) = 0;
    // The same hit with its context start: the file offset at which line max(line - 3, 1)
    // begins, the first of the lines a preview shows around the hit, so that a preview of a
    // hit far into a big file can begin there. Only for a scan of the raw bytes (the encoding
    // option off), only from kContextFrom on, and only where the scan still had that line's
    // start at hand; 0 otherwise, which means "read from the file's start". The scanners call
    // this in place of append for a host whose wantsContextStarts() says yes; the default
    // drops the offset.
    virtual void appendAt(std::string_view file, std::int64_t line, std::int64_t position,
                          std::uint64_t /*contextStart*/) {
        append(file, line, position);
    }
    // Asked once for every regular file the search has opened, before any of its rows:
    // false passes it over, with no rows and no error (the command-line tool refuses its own
    // output file). The default takes every file without looking at it.
    virtual bool acceptFile(std::string_view /*file*/, const OpenedFile& /*opened*/) {
        return true;
    }
    // Whether acceptFile looks at the opened file's identity; asked once per run. Where it
    // does not, the workers that open files ahead of the run do not find it out, which
    // spares them a system call for every file.
    virtual bool wantsFileIdentity() const { return false; }
    // Whether acceptFile looks at the opened file's stamp (size and last write time, as the
    // search opened it); asked once per run, as wantsFileIdentity is, and at the same cost.
    virtual bool wantsFileStamp() const { return false; }
    // A host that shows the hit lines themselves (the command-line tool's grep format) says
    // so here; it is asked once per file, before the file's first byte is read. The search
    // then reports that file's hits through appendWithText instead of append. The default
    // says no, and then no byte of any line is kept or copied for the host.
    virtual bool wantsLineText() const { return false; }
    // One hit as append has it, with the hit line as the line reader gives it (every CR
    // dropped, no line end, not folded), cut to its first kLineTextLimit bytes; the bytes are
    // valid only during the call. Called only for a host whose wantsLineText() says yes.
    virtual void appendWithText(std::string_view file, std::int64_t line, std::int64_t position,
                                std::string_view /*lineText*/) {
        append(file, line, position);
    }
    // Whether the host keeps the hits' context starts (a window that previews them); asked
    // once per file, before its first byte is read. The default says no, and then no scanner
    // looks for them.
    virtual bool wantsContextStarts() const { return false; }
    // How far the scan of a file is: every line before `line` has been read to its end and
    // its hit, if any, given. Told before each read block by the block scanner, for a host
    // that works ahead of the run (the read-ahead's readers); the default ignores it.
    virtual void reached(std::int64_t /*line*/) {}
};

}  // namespace trawlet::search
