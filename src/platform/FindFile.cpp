// FindFirstFileA, FindFirstFileExA, FindNextFileA, FindClose, trawlet::platform::findByName
// and the listings of Folders.h, the same on every system over the system's listing and its
// find handles (Listings.h of its folder).
#include <memory>
#include <new>

#include "Listings.h"
#include "platform/Folders.h"
#include "platform/win32.h"

using trawlet::platform::listings::FindListing;

namespace {

// Shared by FindFirstFileA, FindFirstFileExA and listFolder: opens the listing, takes its first
// entry, then trades it for a handle. Every failure handled here returns INVALID_HANDLE_VALUE with
// the reason as the last error. `regularByListing` stays null for callers that have no use for the
// listing's word on the entry.
HANDLE findFirst(LPCSTR lpFileName, trawlet::platform::LPWIN32_FIND_DATAA lpFindFileData,
                 FindListing::Detail detail, const trawlet::platform::ListingWay& way = {},
                 bool* regularByListing = nullptr) {
    if (!lpFileName || !lpFindFileData) {
        trawlet::platform::SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    try {
        auto listing = std::make_unique<FindListing>();
        if (const DWORD error =
                listing->open(lpFileName, FindListing::Last::Pattern, detail, way)) {
            trawlet::platform::SetLastError(error);
            return INVALID_HANDLE_VALUE;
        }
        // The result is not looked at: an open that returned no error is taken to have a first
        // entry.
        listing->next(*lpFindFileData, regularByListing);
        // The table takes over ownership here. Its null for a failed add becomes
        // INVALID_HANDLE_VALUE below, the value callers of the Windows calls test for.
        HANDLE handle = trawlet::platform::listings::add(std::move(listing));
        if (!handle) {
            trawlet::platform::SetLastError(ERROR_TOO_MANY_OPEN_FILES);
            return INVALID_HANDLE_VALUE;
        }
        return handle;
    } catch (const std::bad_alloc&) {
        trawlet::platform::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
}

}  // namespace

HANDLE trawlet::platform::FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
    return findFirst(lpFileName, lpFindFileData, FindListing::Detail::Full);
}

HANDLE trawlet::platform::FindFirstFileExA(LPCSTR lpFileName, FINDEX_INFO_LEVELS fInfoLevelId,
                                           LPVOID lpFindFileData, FINDEX_SEARCH_OPS fSearchOp,
                                           LPVOID lpSearchFilter, DWORD dwAdditionalFlags) {
    // Arguments outside the known set are refused first, as invalid. FIND_FIRST_EX_CASE_SENSITIVE
    // passes this mask, so that the next check can answer ERROR_NOT_SUPPORTED for it instead.
    if ((fInfoLevelId != FindExInfoStandard && fInfoLevelId != FindExInfoBasic) ||
        (fSearchOp != FindExSearchNameMatch && fSearchOp != FindExSearchLimitToDirectories &&
         fSearchOp != FindExSearchLimitToDevices) ||
        lpSearchFilter ||
        (dwAdditionalFlags & ~(FIND_FIRST_EX_CASE_SENSITIVE | FIND_FIRST_EX_LARGE_FETCH))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (fSearchOp == FindExSearchLimitToDevices ||
        (dwAdditionalFlags & FIND_FIRST_EX_CASE_SENSITIVE)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    // FindExSearchLimitToDirectories and FIND_FIRST_EX_LARGE_FETCH are accepted but not passed on,
    // so files are listed too: Windows treats the first as advisory, and callers filter by
    // attributes themselves.
    return findFirst(
        lpFileName, static_cast<trawlet::platform::LPWIN32_FIND_DATAA>(lpFindFileData),
        fInfoLevelId == FindExInfoBasic ? FindListing::Detail::Kinds : FindListing::Detail::Full);
}

namespace {

BOOL findNext(HANDLE hFindFile, trawlet::platform::LPWIN32_FIND_DATAA lpFindFileData,
              bool* regularByListing) {
    using trawlet::platform::SetLastError;
    if (!lpFindFileData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool found = false;
    const bool valid = trawlet::platform::listings::with(hFindFile, [&](FindListing& listing) {
        found = listing.next(*lpFindFileData, regularByListing);
    });
    // Tested before `found`, which is also false when the handle names no listing: in the other
    // order a bad handle would look like the ordinary end, ERROR_NO_MORE_FILES.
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

}  // namespace

BOOL trawlet::platform::FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
    return findNext(hFindFile, lpFindFileData, nullptr);
}

HANDLE trawlet::platform::listFolder(LPCSTR lpFileName, const ListingWay& way, ListedEntry& first) {
    // Set before the call, so that a failed open leaves a definite false.
    first.regularByListing = false;
    return findFirst(lpFileName, &first, FindListing::Detail::Kinds, way, &first.regularByListing);
}

BOOL trawlet::platform::nextListed(HANDLE hFindFile, ListedEntry& entry) {
    // Callers may pass the same entry again and again; without this, a true from the entry before
    // could outlast a call that finds nothing.
    entry.regularByListing = false;
    return findNext(hFindFile, &entry, &entry.regularByListing);
}

// The shared pointer is copied out while the table has the listing at hand, so the folder stays
// held after the listing is closed. An unknown handle leaves it null, and no last error is set
// here.
std::shared_ptr<const trawlet::platform::HeldFolder> trawlet::platform::holdListedFolder(
    HANDLE listing) {
    std::shared_ptr<const HeldFolder> held;
    trawlet::platform::listings::with(listing,
                                      [&](const FindListing& open) { held = open.held(); });
    return held;
}

BOOL trawlet::platform::FindClose(HANDLE hFindFile) {
    if (!trawlet::platform::listings::remove(hFindFile)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// The listing lives on the stack and never enters the handle table, so there is nothing for the
// caller to close, and the table's limit cannot make the call fail.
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
