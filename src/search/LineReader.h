#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace trawlet::search {

// Cuts one file into numbered lines by the search's rules (LF ends a line, a CR before
// the LF belongs to the line end, every other CR is dropped, Ctrl-Z ends the input at a
// line start or at a 128-byte block start while a line is collected, nothing decoded).
// The search and the preview both read files through it, so their line numbers agree.
// Owns the open file; the destructor closes it if close() was not called.
class LineReader {
public:
    explicit LineReader(const std::string& path);  // opens; throws EInOutError
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    bool atEnd();                  // no further line; throws EInOutError
    std::string_view readLine();   // the next line's bytes, valid until the next call
    void close();                  // throws EInOutError when the close fails

private:
    struct State;
    State* m_state;
};

}  // namespace trawlet::search
