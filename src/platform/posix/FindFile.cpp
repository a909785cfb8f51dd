// FindFirstFileA, FindNextFileA, FindClose and trawlet::platform::findByName over FindListing and
// the handle table.
#include <memory>
#include <new>

#include "platform/posix/FindListing.h"
#include "platform/posix/HandleTable.h"
#include "platform/win32.h"

using trawlet::platform::posix::FindListing;
using trawlet::platform::posix::HandleTable;

// The listing belongs to this function until the handle table takes it over, so every earlier
// failure frees it on return. The handle then carries the position for FindNextFileA until
// FindClose.
HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
    if (!lpFileName || !lpFindFileData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    try {
        auto listing = std::make_unique<FindListing>();
        // Zero means success. A path that ends in the separator has no pattern and gives
        // ERROR_FILE_NOT_FOUND; a missing folder gives ERROR_PATH_NOT_FOUND.
        if (const DWORD error = listing->open(lpFileName)) {
            SetLastError(error);
            return INVALID_HANDLE_VALUE;
        }
        // The result needs no check: open succeeds only when an entry matches. This must come
        // before the move below, which empties the pointer.
        listing->next(*lpFindFileData);
        HANDLE handle = HandleTable::instance().addListing(std::move(listing));
        // The table reports failure as null, but Win32 callers compare with INVALID_HANDLE_VALUE.
        if (!handle) {
            SetLastError(ERROR_TOO_MANY_OPEN_FILES);
            return INVALID_HANDLE_VALUE;
        }
        return handle;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
}

BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
    if (!lpFindFileData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Set only inside the callback, so that a bad handle and an exhausted listing give different
    // errors.
    bool found = false;
    const bool valid = HandleTable::instance().withListing(
        hFindFile, [&](FindListing& listing) { found = listing.next(*lpFindFileData); });
    if (!valid) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!found) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI FindClose(HANDLE hFindFile) {
    if (!HandleTable::instance().removeListing(hFindFile)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// Takes the last part of the path as a name, not a pattern; an exact match wins over one that
// differs in case. The listing is local, so there is no handle to close.
bool trawlet::platform::findByName(LPCSTR path, WIN32_FIND_DATAA& entry) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    try {
        FindListing listing;
        if (const DWORD error = listing.open(path, FindListing::Last::Name)) {
            SetLastError(error);
            return false;
        }
        listing.next(entry);
        return true;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
}
