#pragma once
// What tests need of the system beyond the program's own layer: entries the program must pass
// over, permissions, work run aside while a test watches. One implementation per system
// (support/posix/System.cpp, support/windows/System.cpp). Where a system cannot have a thing,
// the call that would make it says why, and the test skips with that reason:
//
//     TRAWLET_SKIP_IF(testing::withoutFifos());
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#define TRAWLET_SKIP_IF(reason)                                           \
    do {                                                                  \
        if (const std::string trawletWhy = (reason); !trawletWhy.empty()) \
            GTEST_SKIP() << trawletWhy;                                   \
    } while (false)

namespace trawlet::testing {

// Empty when the system has FIFOs, else why not.
std::string withoutFifos();
// Makes a FIFO at path; false where there are none.
bool makeFifo(const std::string& path);

// Empty when this process can make symbolic links (to files and to folders), else why not.
std::string withoutSymbolicLinks();

// Empty when permission bits taken away keep this process out, else why not (root, or a
// system that has no such bits).
std::string withoutPermissionBits();
// Sets a file's or folder's permission bits as chmod does. Where a system has only a
// read-only mark, the owner's write bit sets or clears it.
void setMode(const std::string& path, unsigned mode);

// Empty when names may hold every byte but the separator and NUL (bytes that are no UTF-8,
// `\`, `:`, `*`, `?`, `"`, `<`, `>`, `|`), else why not.
std::string withoutAnyBytesInNames();

// Empty when two names in one folder may differ in letter case alone, else why not.
std::string withoutCaseSensitiveNames();

// Empty where the desktop is a freedesktop one (XDG folders and desktop entries, programs
// found on PATH by name), as the window's tests fake it, else why not.
std::string withoutFreedesktop();

// The exit status of a program killed by a write to a closed pipe, as runProgram gives it
// (128 + SIGPIPE on POSIX); where no signal does that, a status no program ends with.
int statusKilledByClosedPipe();

// Empty when work run aside (Aside) can be killed in the middle, else why not.
std::string withoutKilling();

// Work run beside the test: a child process where the system can fork one, else a thread.
// The test waits for it, or kills it where withoutKilling() is empty.
class Aside {
public:
    explicit Aside(std::function<bool()> body);
    ~Aside();
    Aside(const Aside&) = delete;
    Aside& operator=(const Aside&) = delete;

    bool started() const;
    // Waits for the end: whether body returned true (an exception counts as false).
    bool wait();
    // Ends it at once, wherever it is.
    void kill();

    struct State;

private:
    std::unique_ptr<State> m_state;
};

// The listings of the layer may take the entries of the listing before when the folder is
// unchanged (see the POSIX layer): for tests that cannot make a folder old, let a folder
// that has rested `settled` qualify, for `maxAge`. Listings read afresh where a system
// keeps nothing. Undone by the next call with the defaults.
void letListingsReuse(std::chrono::nanoseconds settled, std::chrono::nanoseconds maxAge);
void restoreListingReuse();

// How many levels deep a test's tree goes where it would go `levels` deep: as deep on POSIX.
// Under Wine every call resolves each level of its path again, so a thousand levels take
// minutes there; Windows trees go deep enough to pass the classic path limit many times.
int deepTreeLevels(int levels);

// Bytes the C library's heap gives a block that malloc returned, which free takes back.
std::size_t heapBlockSize(void* block);

// Removes a test's tree whole, whatever a test did to it: permissions taken away, any depth.
// Links in it are removed, never followed.
void removeTree(const std::filesystem::path& root);

// The folder of the running test program (no trailing separator).
std::string programFolder();

}  // namespace trawlet::testing
