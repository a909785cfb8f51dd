/*
 * Opens a file through the platform layer and reads it in sequence or at given offsets, raising
 * failures as EInOutError. Each constructor goes through take(), which settles once whether the
 * handle is a disk file; reads and queries of anything else give nothing without asking the
 * system. Sequential reads share m_ended and m_pendingError, while readAt changes no member.
 * Reading must come before close(), which drops the handle but leaves m_regular as it was.
 */
#include "search/SearchedFile.h"

#include <algorithm>

#include "platform/Folders.h"
#include "platform/win32.h"
#include "search/EInOutError.h"

namespace trawlet::search {

namespace {
// ReadFile counts in 32 bits; no reader asks for anywhere near this much at once.
constexpr std::size_t kMaxRead = std::size_t{1} << 30;
}  // namespace

std::optional<FileIdentity> regularFileIdentity(void* handle) {
    if (handle == INVALID_HANDLE_VALUE || !handle) return std::nullopt;
    if (platform::GetFileType(handle) != FILE_TYPE_DISK) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    if (!platform::GetFileInformationByHandle(handle, &info)) return std::nullopt;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined:
    // high 1 and low 5 give 4294967301.
    return FileIdentity{info.dwVolumeSerialNumber,
                        std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
}

std::optional<FileStamp> regularFileStamp(void* handle) {
    if (handle == INVALID_HANDLE_VALUE || !handle) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    if (!platform::GetFileInformationByHandle(handle, &info)) return std::nullopt;
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM))
        return std::nullopt;
    return FileStamp{std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow,
                     std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32 |
                         info.ftLastWriteTime.dwLowDateTime};
}

SearchedFile::SearchedFile(const std::string& path) {
    take(platform::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
}

SearchedFile::SearchedFile(const platform::HeldFolder* folder, const std::string& path,
                           bool regularByListing) {
    take(platform::openFileIn(folder, path.c_str(), regularByListing));
}

void SearchedFile::take(void* handle) {
    m_handle = handle;
    if (m_handle == INVALID_HANDLE_VALUE) throw EInOutError(platform::GetLastError());
    // Decided on the open file itself: the entry may have been replaced since it was listed.
    m_regular = platform::GetFileType(m_handle) == FILE_TYPE_DISK;
    // Anything but a disk file starts out ended, so read() returns 0 and never reaches ReadFile,
    // which could block.
    m_ended = !m_regular;
}

SearchedFile::~SearchedFile() {
    if (m_handle != INVALID_HANDLE_VALUE) platform::CloseHandle(m_handle);
}

std::size_t SearchedFile::read(char* into, std::size_t size) {
    // Checked before the end and the size, and never reset, so every read after a failure raises
    // the same code, even one of zero bytes.
    if (m_pendingError) throw EInOutError(m_pendingError);
    if (m_ended || size == 0) return 0;
    // Clamped before the cast, which would turn a request of 4 GiB into 0.
    const auto want = static_cast<DWORD>(std::min(size, kMaxRead));
    DWORD got = 0;
    if (!platform::ReadFile(m_handle, into, want, &got, nullptr)) {
        const DWORD code = platform::GetLastError();
        // A broken pipe is how some sources say "no more data".
        if (code == ERROR_BROKEN_PIPE) {
            m_ended = true;
            return got;
        }
        if (got == 0) throw EInOutError(code);
        // Bytes came with the failure: they go out now, and the code waits for the next call.
        m_pendingError = code;
        return got;
    }
    // A short read of a file is its end; asking again would only cost a system call.
    if (got < want) m_ended = true;
    return got;
}

std::optional<FileIdentity> SearchedFile::identity() const {
    if (!m_regular) return std::nullopt;
    return regularFileIdentity(m_handle);
}

std::optional<FileStamp> SearchedFile::stamp() const {
    if (!m_regular) return std::nullopt;
    return regularFileStamp(m_handle);
}

std::uint64_t SearchedFile::size() const {
    BY_HANDLE_FILE_INFORMATION info;
    if (!m_regular || !platform::GetFileInformationByHandle(m_handle, &info)) return 0;
    return std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
}

std::size_t SearchedFile::readAt(std::uint64_t offset, char* into, std::size_t size) const {
    if (!m_regular || size == 0) return 0;
    OVERLAPPED at{};
    // The offset is split into 32-bit halves: 4294967301 becomes Offset 5 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!platform::ReadFile(m_handle, into, static_cast<DWORD>(std::min(size, kMaxRead)), &got,
                            &at)) {
        const DWORD code = platform::GetLastError();
        if (code == ERROR_BROKEN_PIPE) return got;
        // With some bytes read the code is dropped here, not kept as in read(), because concurrent
        // calls share this object.
        if (got == 0) throw EInOutError(code);
    }
    return got;
}

void SearchedFile::close() {
    if (m_handle == INVALID_HANDLE_VALUE) return;
    HANDLE handle = m_handle;
    // Cleared before closing, so that when the close fails and throws, the destructor does not
    // close the same handle again.
    m_handle = INVALID_HANDLE_VALUE;
    if (!platform::CloseHandle(handle)) throw EInOutError(platform::GetLastError());
}

}  // namespace trawlet::search
