#pragma once
// Open folders as objects, for the walk ahead of a run and its readers: calls of our own
// beside the Windows-named ones of win32.h, which the walk on one thread uses alone.
//
// Whatever a thread needs for another thread's folders is passed to each call: the folder
// (a HeldFolder, shared by whoever holds it), the listing's cancel token, whether an entry
// was a regular file by its listing's word. No call leaves a mode on the thread that a later
// call reads; the one thing a thread may change for good is the kernel's, its descriptor
// table (openOnOwnDescriptors).
//
//     listFolder(pattern, {parent, cancel, reuse}) -> a find handle, ListedEntry by entry
//     holdListedFolder(listing)                    -> the listed folder, for other threads
//     openFileIn(folder, path, regularByListing)   -> a file handle, as CreateFileA's
//     holdFolder(folder, parent)                   -> a sub-folder, links not followed
#include <atomic>
#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/win32.h"

namespace trawlet::platform {

// An open folder, closed when the last of those who hold it lets go: on POSIX its
// descriptor, which its files and sub-folders are opened relative to, so that a folder
// swapped for a link since it was listed is never followed. Systems that open every file by
// its path hold none: there every call below takes null for a folder, and gives it.
struct HeldFolder;

// A listed entry with what only its listing can tell.
struct ListedEntry : WIN32_FIND_DATAA {
    // A regular file by its directory's own word, on a local file system whose reads of a
    // file come back short only at its end (ext4, xfs, btrfs, tmpfs, f2fs): openFileIn may
    // take it for one without a look of its own. False where the system tells nothing so.
    bool regularByListing;
};

// How listFolder reads a listing.
struct ListingWay {
    // The folder that the listed folder lies directly in, as another thread's listing held
    // it: the listed folder is opened relative to it, without following a link, and held
    // by the listing while it is open, for opening the folder again. Null: as FindFirstFileA
    // opens it (relative to a listing open on this thread, else by its path).
    std::shared_ptr<const HeldFolder> parent;
    // While it reads true, a listing being read gives up within milliseconds, however large
    // its folder, and finds nothing (ERROR_OPERATION_ABORTED), so that whoever waits for the
    // listing thread never waits for a listing. Null: the listing always finishes.
    const std::atomic<bool>* cancel = nullptr;
    // For a thread that lists a folder's files and then its sub-folders at once, ahead of a
    // run: a listing of the folder this thread read last with `reuseOwnRead` takes the
    // entries of that read without looking at the folder again. A change in that moment is
    // one that came just after, as for every folder listed ahead. False: the folder is
    // looked at first.
    bool reuseOwnRead = false;
};

// FindFirstFileExA at the basic level (FindExInfoBasic, FindExSearchNameMatch) with `way`:
// every attribute bit but read-only, no sizes or times on Linux. FindNextFileA, nextListed
// and FindClose take the handle as FindFirstFileExA's.
HANDLE listFolder(LPCSTR lpFileName, const ListingWay& way, ListedEntry& first);
// FindNextFileA, with the listing's word on each entry.
BOOL nextListed(HANDLE hFindFile, ListedEntry& entry);

// The folder of the open listing `listing`, held for opening its files and sub-folders on
// other threads as this thread would open them. Null where the layer holds none for it (a
// handle that is no listing, a listing that found nothing, or a system that opens every file
// by its path).
std::shared_ptr<const HeldFolder> holdListedFolder(HANDLE listing);

// CreateFileA(lpFileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, ...) for a
// file directly in `folder`: opened relative to it when `folder` is the folder part of
// lpFileName, else as CreateFileA opens it. With `regularByListing` (the file's ListedEntry
// said so, and `folder` is the folder that listing held) the file is taken for a regular
// file without a look of its own: the entry itself is opened, never a link put in its place
// since, and its first read tells what it is (see ReadFile). The caller holds `folder` for
// the call.
HANDLE openFileIn(const HeldFolder* folder, LPCSTR lpFileName, bool regularByListing);

// The folder `folder` (ending in no separator but the root's own) opened as a listing of it
// would open it: relative to `parent` or to a listing open on this thread when it lies
// directly below one, without following a link, else by its path; held as holdListedFolder
// holds it. False with the reason in GetLastError when it cannot be opened; true with `held`
// null where the layer holds no folders.
bool holdFolder(std::string_view folder, const HeldFolder* parent,
                std::shared_ptr<const HeldFolder>& held);
// How many folders are held now (holdListedFolder, holdFolder), on every thread: each is one
// open descriptor of the process's table.
std::size_t heldFolders();

// The descriptors a run may keep open for its workers: a quarter of those the process may
// have open in one descriptor table, read now. Whatever else is open leaves room to spare.
std::size_t descriptorBudget();
// Called once while the process has one thread, before a run: makes room in the process's
// descriptor table for what a run keeps open at once, so that the table never grows while
// threads share it. On Linux each such growth waits until every processor has passed a
// quiescent point, tens of milliseconds for a search of a few hundred. Nothing to do on
// Windows.
void reserveDescriptorTable();
// Closes now what CloseHandle left for this thread to close together with its next files
// (see HandleTable::closeSoon on POSIX): for a thread that shares the process's table with
// others and must not hold its descriptors while it waits.
void closeFilesNow();

// For a thread that opens and reads many files of folders that other threads list (the
// readers ahead of a run), called before it opens anything: the thread leaves the process's
// descriptor table for one of its own (on Linux, the kernel's unshare), so that its opens
// and closes and those of the other threads never wait for each other. That is the thread's
// for the rest of its life, as the kernel has it. The folders passed to it and the files
// other threads opened are copied in as it uses them, and those of theirs it closes are
// closed for them (closeLeftDescriptors). What it opens itself is for its own use. False
// where the system refuses: the thread goes on in the process's table, as on Windows, where
// there is nothing to do.
bool openOnOwnDescriptors();
// Closes what threads with tables of their own closed of the other threads' files and
// folders. The layer calls it now and then; call it once more when those threads have ended.
void closeLeftDescriptors();

}  // namespace trawlet::platform
