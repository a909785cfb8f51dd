#pragma once
#include <cstddef>

namespace trawlet::search {

// Where the line reader and the scanner get their bytes: an open file in the search and the
// preview (SearchedFile), memory in tests.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to size bytes into `into`; 0 at the end of the input. Throws EInOutError.
    virtual std::size_t read(char* into, std::size_t size) = 0;
    // True once the last byte has been given: the next read would give 0. A source that
    // cannot tell says false, and the reader asks once more.
    virtual bool ended() const { return false; }
};

}  // namespace trawlet::search
