#pragma once
// The bytes the program reads and writes, as the engine, the preview and the settings code
// see them: a file of any size passes through a small buffer, and a test gives memory in
// place of the file. Below both the engine and the settings code, and above nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trawlet::io {

// Bytes in order: an open file in the search and the preview (SearchedFile) and in the
// settings code (SafeFile), memory in tests and fuzz targets.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to size bytes into `into`; 0 at the end of the input. Throws on a read error, what
    // the source says (EInOutError for a searched file, std::system_error for a settings
    // file).
    virtual std::size_t read(char* into, std::size_t size) = 0;
    // True once the last byte has been given: the next read would give 0. A source that
    // cannot tell says false, and the reader asks once more.
    virtual bool ended() const { return false; }
};

// A source that can be read again from its start: the ini file finds its section in one
// pass and copies around it in the next.
class RewindableSource : public ByteSource {
public:
    // The next read starts again at the first byte. Throws as read() does.
    virtual void rewind() = 0;
};

// Where written bytes go: the temporary file a settings file is replaced by, memory in tests.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Takes all of bytes, or throws (std::system_error for a settings file).
    virtual void write(std::string_view bytes) = 0;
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

}  // namespace trawlet::io
