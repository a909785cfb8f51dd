// The Windows side of SafeFile, through the wide-character calls: paths in UTF-8 become
// UTF-16 (and go under \\?\ when long), never through the ANSI code page. A read-only
// attribute refuses a save as a read-only file does on POSIX; LockFileEx on the lock file,
// polled for at most kLockWait, serialises the writers; the new content reaches the disk
// before MoveFileExW puts it in the old file's place in one step. Reparse points (links) are
// never followed: they read as missing and refuse a save.
#include "settings/SafeFile.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Utf8.h"
#include "platform/win32.h"
#include "platform/windows/WideText.h"
#include "settings/SafeFileShared.h"

namespace trawlet::settings::safefile {

using namespace detail;

namespace {

// The errno value replace() reports for the last error of a failed call.
int errnoOfLastError() {
    switch (::GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    default: return EIO;
    }
}

[[noreturn]] void throwLastError() {
    throw std::system_error(errnoOfLastError(), std::generic_category());
}

std::wstring widePath(const std::string& path) {
    std::wstring wide;
    if (!platform::windows::systemPath(path, wide)) wide.clear();
    return wide;
}

// The folder of a path, with its separator ("C:\" and "C:" stay as they are).
std::string folderOf(const std::string& path) {
    const auto cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? std::string(".") : path.substr(0, cut + 1);
}

// Owns one handle.
class Handle {
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : m_h(h) {}
    ~Handle() {
        if (valid()) ::CloseHandle(m_h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : m_h(other.release()) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            if (valid()) ::CloseHandle(m_h);
            m_h = other.release();
        }
        return *this;
    }
    HANDLE get() const { return m_h; }
    bool valid() const { return m_h != INVALID_HANDLE_VALUE; }
    HANDLE release() {
        const HANDLE h = m_h;
        m_h = INVALID_HANDLE_VALUE;
        return h;
    }

private:
    HANDLE m_h;
};

class HandleInput final : public io::RewindableSource {
public:
    explicit HandleInput(HANDLE h) : m_h(h) {}
    std::size_t read(char* into, std::size_t size) override {
        DWORD got = 0;
        const auto ask = static_cast<DWORD>(std::min(size, std::size_t{1} << 30));
        if (!::ReadFile(m_h, into, ask, &got, nullptr)) throwLastError();
        return got;
    }
    void rewind() override {
        LARGE_INTEGER zero{};
        if (!::SetFilePointerEx(m_h, zero, nullptr, FILE_BEGIN)) throwLastError();
    }

private:
    HANDLE m_h;
};

class HandleOutput final : public BufferedOutput {
public:
    explicit HandleOutput(HANDLE h) : m_h(h) {}

private:
    void writeThrough(std::string_view bytes) override {
        while (!bytes.empty()) {
            DWORD done = 0;
            const auto ask = static_cast<DWORD>(std::min(bytes.size(), std::size_t{1} << 30));
            if (!::WriteFile(m_h, bytes.data(), ask, &done, nullptr)) throwLastError();
            if (done == 0) throw std::system_error(EIO, std::generic_category());
            bytes.remove_prefix(done);
        }
    }

    HANDLE m_h;
};

bool isLink(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// An existing file opened for reading as the file itself, never through a link; others may
// read, write and rename it meanwhile, as a second copy of the program does.
Handle openExisting(const std::wstring& path) {
    return Handle(::CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// Takes an exclusive lock on the lock file, waiting at most kLockWait for another holder. A
// lock file that cannot be opened gives no lock: the replacement is still atomic, only two
// copies saving at the same instant could then lose one save. 0, or EWOULDBLOCK when the lock
// stayed taken.
int takeLock(const std::wstring& lockPath, Handle& lock, OVERLAPPED& whole) {
    Handle file(::CreateFileW(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr));
    if (!file.valid() || ::GetFileType(file.get()) != FILE_TYPE_DISK) return 0;
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        whole = {};
        if (::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                         MAXDWORD, MAXDWORD, &whole)) {
            lock = std::move(file);
            return 0;
        }
        if (::GetLastError() != ERROR_LOCK_VIOLATION) return 0;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return EWOULDBLOCK;
        const std::chrono::steady_clock::duration left = deadline - now;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, left));
        pause = std::min(pause * 2, std::chrono::milliseconds(16));
    }
}

// Creates the temporary file beside the target under a name no one else uses (CREATE_NEW),
// so that neither a second writer nor a file put there in advance is ever written through.
Handle createTemporary(const std::string& targetPath, std::wstring& tempPath) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        tempPath = widePath(temporaryPath(targetPath));
        Handle file(::CreateFileW(tempPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.valid() || ::GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    return Handle();
}

// Removes what saves of path killed before their rename left: the plain files of the
// temporary files' own name pattern in its folder, nothing below it, never a link or a
// folder. Called only under the lock: a save makes, writes and renames (or deletes) its
// temporary file while it holds the lock, so none of these belongs to a save still running.
// Failures are passed over: the save itself does not need the room.
void removeLeftovers(const std::string& path) {
    const auto cut = path.find_last_of("\\/:");
    const std::size_t nameAt = cut == std::string::npos ? 0 : cut + 1;
    const std::string folder = path.substr(0, nameAt);
    const std::string targetName = path.substr(nameAt);
    const std::wstring search = widePath(folder + "*");
    if (search.empty()) return;
    WIN32_FIND_DATAW found;
    const HANDLE find = ::FindFirstFileExW(search.c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return;
    std::vector<std::string> leftovers;
    do {
        const DWORD kinds = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
        const std::string name = platform::windows::narrow(found.cFileName);
        if ((found.dwFileAttributes & kinds) == 0 && isTemporaryOf(name, targetName)) {
            leftovers.push_back(name);
        }
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
    // DeleteFileW removes a link itself, never what it leads to, should one be put there
    // meanwhile.
    for (const std::string& name : leftovers) ::DeleteFileW(widePath(folder + name).c_str());
}

// Puts the new file in the old one's place in one step. Windows refuses to replace a file
// that someone has open, even to read: another copy loading it holds it for an instant, so
// the move is tried again for at most kLockWait.
bool moveOver(const std::wstring& from, const std::wstring& to) {
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        if (::MoveFileExW(from.c_str(), to.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD error = ::GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
            std::chrono::steady_clock::now() >= deadline) {
            ::SetLastError(error);
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(16));
    }
}

}  // namespace

ReadStatus read(const std::string& path,
                const std::function<void(io::RewindableSource& file)>& consume) {
    const std::wstring wide = widePath(path);
    if (wide.empty()) return ReadStatus::Missing;
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || isLink(attributes)) return ReadStatus::Missing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ReadStatus::Unreadable;
    Handle file = openExisting(wide);
    // A device name (CON, NUL, ...) opens a device, never a file: nothing to read.
    if (!file.valid() || ::GetFileType(file.get()) != FILE_TYPE_DISK) return ReadStatus::Unreadable;
    HandleInput input(file.get());
    consume(input);
    return ReadStatus::Ok;
}

bool folderWritable(const std::string& folder) {
    // A file of a name of its own, so that two copies starting together never share it.
    const std::wstring probe =
        widePath(folderOf(folder + "\\") + "recent.ini.probe-" + uniqueSuffix());
    const HANDLE h = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(h);
    return true;
}

std::string userConfigFolder() {
    wchar_t buffer[32768];
    const DWORD length = ::GetEnvironmentVariableW(L"APPDATA", buffer, 32768);
    if (length == 0 || length >= 32768) return {};
    std::string folder = platform::windows::narrow(std::wstring_view(buffer, length));
    while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    return folder;
}

int replace(const std::string& path,
            const std::function<void(io::RewindableSource& current, io::ByteSink& out)>& update) {
    const std::wstring target = widePath(path);
    if (target.empty()) return ENAMETOOLONG;
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (isLink(attributes)) return EPERM;
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return EISDIR;
    if (exists && (attributes & FILE_ATTRIBUTE_READONLY)) return EACCES;
    if (!exists) {
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(widePath(folderOf(path))), error);
    }

    Handle lock;
    OVERLAPPED whole{};
    if (const int error = takeLock(widePath(path + ".lock"), lock, whole)) return error;
    const auto finish = [&](int error) {
        if (lock.valid()) ::UnlockFileEx(lock.get(), 0, MAXDWORD, MAXDWORD, &whole);
        return error;
    };

    Handle in;
    if (exists) {
        in = openExisting(target);
        if (!in.valid()) return finish(errnoOfLastError());
        if (::GetFileType(in.get()) != FILE_TYPE_DISK) return finish(EISDIR);
    }
    // Without the lock (none to be had) another save may be writing its temporary file now.
    if (lock.valid()) removeLeftovers(path);

    std::wstring tempPath;
    Handle out = createTemporary(path, tempPath);
    if (!out.valid()) return finish(errnoOfLastError());
    int error = runUpdate([&] {
        HandleInput current(in.get());
        EmptyInput none;
        HandleOutput output(out.get());
        update(exists ? static_cast<io::RewindableSource&>(current) : none, output);
        output.flush();
    });
    if (error == 0 && !::FlushFileBuffers(out.get())) error = errnoOfLastError();
    out = Handle();
    in = Handle();
    // The new file keeps the old one's hidden and system marks, as on POSIX its mode.
    if (error == 0 && exists) {
        ::SetFileAttributesW(
            tempPath.c_str(),
            attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED));
    }
    if (error == 0 && !moveOver(tempPath, target)) error = errnoOfLastError();
    if (error != 0) ::DeleteFileW(tempPath.c_str());
    return finish(error);
}

namespace {

// The value of an environment variable, empty when it is not set.
std::wstring environmentValue(const wchar_t* name) {
    std::wstring value(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) return {};
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length);
    }
}

// The full form of a folder, without its trailing separators ("C:\" keeps its own), so that
// "C:/Program Files/" and "c:\program files" compare as the system takes them.
std::wstring fullFolder(std::wstring folder) {
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got = ::GetFullPathNameW(folder.c_str(), static_cast<DWORD>(full.size()),
                                             full.data(), nullptr);
        if (got == 0) break;
        const bool fits = got < full.size();
        full.resize(got);
        if (fits) {
            folder = full;
            break;
        }
    }
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/'))
        folder.pop_back();
    return folder;
}

bool validUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        char32_t c;
        const int length = platform::utf8::decode(p, static_cast<std::size_t>(end - p), c);
        if (length == 0) return false;
        p += length;
    }
    return true;
}

}  // namespace

bool inSystemProgramFolder(const std::string& folder) {
    std::wstring wide;
    if (!platform::windows::widen(folder, wide) || wide.empty()) return false;
    wide = fullFolder(wide);
    for (const wchar_t* variable : {L"ProgramFiles", L"ProgramFiles(x86)", L"ProgramW6432"}) {
        const std::wstring value = environmentValue(variable);
        if (value.empty()) continue;
        const std::wstring programs = fullFolder(value);
        if (wide.size() < programs.size()) continue;
        // Names compare as the file system compares them: letter case aside, by the
        // system's own upper-casing.
        if (::CompareStringOrdinal(wide.c_str(), static_cast<int>(programs.size()),
                                   programs.c_str(), static_cast<int>(programs.size()),
                                   TRUE) != CSTR_EQUAL)
            continue;
        if (wide.size() == programs.size() || programs.back() == L'\\' ||
            wide[programs.size()] == L'\\')
            return true;
    }
    return false;
}

std::string valueText(std::string value) {
    if (validUtf8(value)) return value;
    const int length =
        ::MultiByteToWideChar(CP_ACP, 0, value.data(), static_cast<int>(value.size()), nullptr, 0);
    if (length <= 0) return value;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, value.data(), static_cast<int>(value.size()), wide.data(),
                          length);
    return platform::windows::narrow(wide);
}

}  // namespace trawlet::settings::safefile
