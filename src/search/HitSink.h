#pragma once
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trawlet::search {

// The most of a hit line that the search hands to a sink that asks for the line's bytes.
inline constexpr std::size_t kLineTextLimit = 4096;
// From this file offset on, a hit's context start (Hit::contextStart) is worth keeping: a
// preview of a nearer hit reads the file from its start in well under a millisecond.
inline constexpr std::uint64_t kContextFrom = 256 * 1024;

// A 1-based count of one kind. Kinds do not mix and are made only on purpose, so that a
// line number handed where a position belongs does not build.
template <class Kind>
class Ordinal {
public:
    constexpr explicit Ordinal(std::int64_t value) : m_value(value) {}
    constexpr std::int64_t value() const { return m_value; }
    friend constexpr auto operator<=>(Ordinal, Ordinal) = default;

private:
    std::int64_t m_value;
};

using LineNumber = Ordinal<struct LineNumberKind>;      // a line of a file, from 1
using BytePosition = Ordinal<struct BytePositionKind>;  // a byte of a line, from 1

// One hit, as every sink gets it.
struct Hit {
    std::string_view file;  // the path as walked
    LineNumber line;
    BytePosition position;
    // The file offset at which line max(line - 3, 1) begins, the first of the lines a preview
    // shows around the hit, so that a preview of a hit far into a big file can begin there.
    // Only for a sink that wants it (HitSink::wantsContextStarts), a scan of the raw bytes
    // (the encoding option off), from kContextFrom on, and where the scan still had that
    // line's start at hand; 0 otherwise, which means "read from the file's start".
    std::uint64_t contextStart = 0;
};

// Where a file's scan puts its hits: the host of the run (the window, the command-line
// tool, a test), or a worker that scans ahead of the run and keeps the rows for it. The
// scanner calls it on the thread that scans.
class HitSink {
public:
    virtual ~HitSink() = default;
    // One hit, once its line has been read to its end. False ends the file's scan there:
    // no later hit of the file is given (a worker's sink, once the run no longer wants it).
    virtual bool append(const Hit& hit) = 0;
    // A sink that shows the hit lines themselves (the command-line tool's grep format) says
    // so here; it is asked once per file, before the file's first byte is read. The scan
    // then gives that file's hits through appendWithText instead of append. The default
    // says no, and then no byte of any line is kept or copied for the sink.
    virtual bool wantsLineText() const { return false; }
    // One hit as append has it, with the hit line as the line reader gives it (every CR
    // dropped, no line end, not folded), cut to its first kLineTextLimit bytes; the bytes are
    // valid only during the call. Called only for a sink whose wantsLineText() says yes.
    virtual bool appendWithText(const Hit& hit, std::string_view /*lineText*/) {
        return append(hit);
    }
    // Whether the sink keeps the hits' context starts (a window that previews them); asked
    // once per file, before its first byte is read. The default says no, and then no scanner
    // looks for them.
    virtual bool wantsContextStarts() const { return false; }
    // How far the scan of a file is: every line before `line` has been read to its end and
    // its hit, if any, given. Told before each read block by the block scanner, for a sink
    // that works ahead of the run (the read-ahead's readers); the default ignores it.
    virtual void reached(LineNumber /*line*/) {}
};

}  // namespace trawlet::search
