/*
 * Supplies the Windows answers to questions tests ask about the system, and the few file, thread
 * and heap operations that differ there. The functions that return text give the reason a feature
 * is lacking; only the one for symbolic links has to find out by trying, and it returns an empty
 * string when links work. Work that would need a process of its own runs in a thread, whose shared
 * state holds the result until it is joined. Folder trees are removed through extended-length
 * paths.
 */
#include "support/System.h"

#include <malloc.h>
#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/win32.h"
#include "platform/windows/WideText.h"
#include "support/TempTree.h"

namespace trawlet::testing {

std::string withoutFifos() { return "Windows has no FIFOs"; }

bool makeFifo(const std::string&) { return false; }

std::string withoutFreedesktop() {
    return "Windows opens a file with the program its type is associated with (ShellExecuteW, "
           "tested with the fake opener), not with desktop entries and programs on PATH";
}

std::string withoutSymbolicLinks() {
    // A link this process makes and can see again: Windows lets only a privileged process or
    // one in developer mode make them, and Wine claims to make them but makes nothing.
    static const std::string why = [] {
        // The probe runs once, on the first call, and later calls reuse its answer.
        TempTree tree;
        tree.add("target", "");
        std::wstring target, link;
        trawlet::platform::windows::widen(tree.path("target"), target);
        trawlet::platform::windows::widen(tree.path("link"), link);
        constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
        ::CreateSymbolicLinkW(link.c_str(), target.c_str(), kUnprivileged);
        // GetFileAttributesW reports on the link itself, not its target, so the reparse flag shows
        // that a link was really made, whatever the call above returned.
        const DWORD attributes = ::GetFileAttributesW(link.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
                   ? std::string()
                   : std::string(
                         "this process cannot make symbolic links (Windows needs a "
                         "privilege or developer mode for them; Wine makes none)");
    }();
    return why;
}

std::string withoutPermissionBits() {
    return "Windows has no permission bits and no unprivileged user to take them from";
}

// Only the owner's write bit counts: 0444 sets the read-only attribute, 0644 clears it, and the
// other attributes stay. A path that cannot be queried is left alone.
void setMode(const std::string& path, unsigned mode) {
    std::wstring wide;
    trawlet::platform::windows::widen(path, wide);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    ::SetFileAttributesW(wide.c_str(), (mode & 0200) ? attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}
                                                     : attributes | FILE_ATTRIBUTE_READONLY);
}

std::string withoutAnyBytesInNames() {
    return "Windows names are UTF-16: they hold no bytes that are not UTF-8, no control "
           "characters, nor \\ : * ? \" < > |";
}

int statusKilledByClosedPipe() { return -1; }

std::string withoutCaseSensitiveNames() {
    return "Windows names ignore letter case: a folder holds no two that differ in it alone";
}

std::string withoutKilling() {
    return "Windows has no fork: the work runs in a thread, which cannot be killed";
}

struct Aside::State {
    std::thread thread;
    std::atomic<bool> result{false};
};

Aside::Aside(std::function<bool()> body) : m_state(std::make_unique<State>()) {
    // The thread holds a plain pointer to the state, so the state must outlive it; the destructor
    // joins before the state is freed.
    m_state->thread = std::thread([state = m_state.get(), body = std::move(body)] {
        try {
            state->result = body();
        } catch (...) {
            // An exception leaving a thread function would end the whole process, so it counts as
            // a false result.
            state->result = false;
        }
    });
}

Aside::~Aside() {
    if (m_state->thread.joinable()) m_state->thread.join();
}

bool Aside::started() const { return m_state->thread.joinable(); }

// Joining makes the thread unjoinable, so only the first call gives the body's result; later ones
// return false.
bool Aside::wait() {
    if (!m_state->thread.joinable()) return false;
    m_state->thread.join();
    return m_state->result;
}

// Blocks until the body returns by itself.
void Aside::kill() { wait(); }

void letListingsReuse(std::chrono::nanoseconds, std::chrono::nanoseconds) {}

void restoreListingReuse() {}

int deepTreeLevels(int levels) { return levels < 150 ? levels : 150; }

std::size_t heapBlockSize(void* block) { return _msize(block); }

namespace {

// Removes `path` (under \\?\) and everything below it; a link or junction is removed itself.
void removeBelow(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    // DeleteFileW and RemoveDirectoryW refuse read-only entries.
    if (attributes & FILE_ATTRIBUTE_READONLY)
        ::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::DeleteFileW(path.c_str());
        return;
    }
    // A link to a folder is not entered, so what it points to survives.
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW found;
        const HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &found);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name != L"." && name != L"..") removeBelow(path + L"\\" + name);
            } while (::FindNextFileW(find, &found));
            ::FindClose(find);
        }
    }
    ::RemoveDirectoryW(path.c_str());
}

}  // namespace

void removeTree(const std::filesystem::path& root) {
    std::wstring path = std::filesystem::absolute(root).native();
    // The prefix lifts the MAX_PATH limit but also turns off path normalisation, hence the
    // absolute path first.
    if (!path.starts_with(L"\\\\?\\")) path = L"\\\\?\\" + path;
    removeBelow(path);
}

std::string programFolder() {
    wchar_t buffer[32768];
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer, 32768);
    return utf8Of(std::filesystem::path(std::wstring(buffer, length)).parent_path());
}

}  // namespace trawlet::testing
