#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "io/ByteSource.h"

namespace trawlet::platform {
struct HeldFolder;
}

namespace trawlet::search {

// Which file an open handle reads: its volume and its index there, as the operating-system
// layer reports them. Two open files are one file exactly when their identities are equal.
struct FileIdentity {
    std::uint32_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};

// What a file's content is known by without reading it: its size and its last write time
// (FILETIME units) when it was opened. A file whose stamp is still the one it had when the
// search read it holds what the search read, so what the search learnt of it still holds.
struct FileStamp {
    std::uint64_t size = 0;
    std::uint64_t lastWrite = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the regular file behind a layer HANDLE; none for anything else.
std::optional<FileStamp> regularFileStamp(void* handle);

// The identity of the regular file behind a layer HANDLE; none for anything else (a pipe,
// a terminal, a device) or when the layer cannot tell.
std::optional<FileIdentity> regularFileIdentity(void* handle);

// A file the search has opened, as a host is shown it before any of its rows (acceptFile):
// the searched file itself, or what a reader thread that opened it ahead of the run found.
class OpenedFile {
public:
    // Which file this is; none for a file that is not regular.
    virtual std::optional<FileIdentity> identity() const = 0;
    // Its stamp as the search opened it; none for a file that is not regular, or when the
    // host did not ask for stamps (RunHints::wantsFileStamp).
    virtual std::optional<FileStamp> stamp() const = 0;

protected:
    ~OpenedFile() = default;
};

// One file that the search scans or the preview shows, open for reading only, with others
// allowed to read it too. Used by the search run (findtext) and, through the line reader, by
// the preview, so that both read a file by the same rules:
// - only a regular file is read: whatever else the name leads to by the time it is opened (a
//   FIFO, a device, a socket, a file of a kernel pseudo file system, a link to one) reads as
//   empty, since it could be read for ever, or its reading have effects;
// - a read that gives fewer bytes than asked is the end of the file, and nothing more is
//   asked of the system;
// - a failed read is never taken for the end: bytes that arrived before the failure are
//   handed out first, and the next read raises it;
// - close() reports a failure; the destructor closes quietly when close() was not called.
// Owns the handle.
class SearchedFile final : public io::ByteSource, public OpenedFile, public io::PositionedFile {
public:
    explicit SearchedFile(const std::string& path);  // throws EInOutError
    // The file `path` of `folder`, opened in it (platform::openFileIn), `regularByListing`
    // as its listing said (platform::ListedEntry). Throws EInOutError.
    SearchedFile(const platform::HeldFolder* folder, const std::string& path,
                 bool regularByListing);
    ~SearchedFile() override;
    SearchedFile(const SearchedFile&) = delete;
    SearchedFile& operator=(const SearchedFile&) = delete;

    // False when the name led to something other than a regular file; it reads as empty.
    bool regular() const { return m_regular; }
    std::size_t read(char* into, std::size_t size) override;  // throws EInOutError
    bool ended() const override { return m_ended; }
    std::optional<FileIdentity> identity() const override;
    std::optional<FileStamp> stamp() const override;  // as the file is now
    // The size of a regular file as it is now; 0 for anything else or when it cannot tell.
    std::uint64_t size() const;
    // Up to `size` bytes from `offset` on, without moving the position read() reads from
    // (io::PositionedFile). Threads may call it at once (and never read() meanwhile): it keeps
    // no state, so bytes that arrived before a failure are handed out, and the failure is
    // raised by the read of the next offset if it fails again. Throws EInOutError.
    std::size_t readAt(std::uint64_t offset, char* into, std::size_t size) const override;
    void close();  // throws EInOutError

private:
    // Takes over the open `handle`, or throws the open's failure.
    void take(void* handle);

    void* m_handle;  // the layer's HANDLE
    bool m_regular = false;
    bool m_ended = false;
    std::uint32_t m_pendingError = 0;  // a failure that follows the bytes handed out last
};

}  // namespace trawlet::search
