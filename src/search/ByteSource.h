#pragma once
#include <cstddef>
#include <cstdint>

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

// A file that threads read at once, each from an offset of its own: a large file scanned in
// pieces (PieceScan) reads its SearchedFile so, memory in tests.
class PositionedFile {
public:
    // Up to `size` bytes from `offset` on; 0 at the end. Fewer than asked may be the bytes
    // before a failure, which the read of the next offset raises. Throws EInOutError.
    virtual std::size_t readAt(std::uint64_t offset, char* into, std::size_t size) const = 0;

protected:
    ~PositionedFile() = default;
};

}  // namespace trawlet::search
