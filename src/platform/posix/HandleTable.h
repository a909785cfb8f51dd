#pragma once
// The process-wide table behind every HANDLE the layer gives out. A handle is an encoded
// slot number with the slot's generation and the handle's kind, never a pointer, so a
// stale, foreign or doubly closed handle is recognised and refused with
// ERROR_INVALID_HANDLE instead of touching freed memory, and a file handle handed to
// FindClose (or a listing handed to CloseHandle) is refused as well.
// Used by the file calls and the listing calls; it owns the open listings.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win32.h"

namespace trawlet::platform::posix {

class FindListing;

// What the table keeps for one open file handle.
struct FileRecord {
    int fd = -1;
    bool regular = false;      // a regular file: a read shorter than asked is its end
    std::uint64_t size = 0;    // bytes of a regular file when it was opened
    std::uint64_t offset = 0;  // bytes read so far
};

class HandleTable {
public:
    static HandleTable& instance();

    // Both return nullptr when no slot is free (the caller reports too many open files).
    HANDLE addFile(FileRecord file);
    HANDLE addListing(std::unique_ptr<FindListing> listing);

    bool file(HANDLE handle, FileRecord& out);
    // Counts `bytes` more as read from the file behind `handle`.
    void advance(HANDLE handle, std::uint64_t bytes);
    bool removeFile(HANDLE handle, FileRecord& out);
    std::unique_ptr<FindListing> removeListing(HANDLE handle);

    // Runs `use` on the listing behind `handle` under the table's lock; false when the
    // handle is not a live listing.
    template <typename Use>
    bool withListing(HANDLE handle, Use&& use) {
        std::lock_guard lock(m_mutex);
        Slot* slot = lookup(handle, Kind::Listing);
        if (!slot) return false;
        use(*slot->listing);
        return true;
    }

private:
    enum class Kind : std::uintptr_t { Free = 0, File = 1, Listing = 2 };
    struct Slot {
        std::uintptr_t generation = 0;
        Kind kind = Kind::Free;
        FileRecord file;
        std::unique_ptr<FindListing> listing;
    };

    HANDLE add(Kind kind, FileRecord file, std::unique_ptr<FindListing> listing);
    Slot* lookup(HANDLE handle, Kind kind);
    void release(std::size_t index);

    std::mutex m_mutex;
    std::vector<Slot> m_slots;
    std::vector<std::uint32_t> m_free;
};

}  // namespace trawlet::platform::posix
