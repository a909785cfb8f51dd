#pragma once
// The process-wide table behind every HANDLE the layer gives out. A handle is an encoded
// slot number with the slot's generation and the handle's kind, never a pointer, so a
// stale, foreign or doubly closed handle is recognised and refused with
// ERROR_INVALID_HANDLE instead of touching freed memory, and a file handle handed to
// FindClose (or a listing handed to CloseHandle) is refused as well.
// Used by the file calls and the listing calls; it owns the open listings.
//
// Readers of many files on many threads use it at once: finding a handle's slot takes no
// lock (slots live in chunks that never move, each with its generation and kind in one
// atomic word), and each thread takes and gives back slots from a few of its own; only
// moving free slots between a thread and the table does. Using a handle on one thread while
// another closes it is the caller's error, as with the system's own handles.
#include <atomic>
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
    std::uint32_t table = 0;  // the descriptor table fd is in (OwnDescriptors.h)
    bool regular = false;     // a regular file: a read shorter than asked is its end
    // Taken for a regular file on its listing's word, not looked at yet (its size unknown);
    // its reads go by `offset` (pread), so the descriptor's own position never moves.
    bool presumed = false;
    bool byOffset = false;
    std::uint64_t size = 0;    // bytes of a regular file when it was opened (or looked at)
    std::uint64_t offset = 0;  // bytes read so far
};

class HandleTable {
public:
    static HandleTable& instance();
    HandleTable();

    // Both return nullptr when no slot is free (the caller reports too many open files).
    HANDLE addFile(FileRecord file);
    HANDLE addListing(std::unique_ptr<FindListing> listing);

    bool file(HANDLE handle, FileRecord& out);
    // What a look at a presumed file found: its kind and size (the offset stays).
    void recordLook(HANDLE handle, const FileRecord& looked);
    // Counts `bytes` more as read from the file behind `handle`.
    void advance(HANDLE handle, std::uint64_t bytes);
    bool removeFile(HANDLE handle, FileRecord& out);
    // Closes the descriptor of a regular file whose handle is closed, perhaps a little
    // later, together with others of this thread: at the latest when this thread closes a
    // listing, opens a file and finds no descriptor free, or ends.
    static void closeSoon(int fd);
    // Closes now what closeSoon left open on this thread.
    static void closePending();
    std::unique_ptr<FindListing> removeListing(HANDLE handle);

    // Runs `use` on the listing behind `handle`; false when the handle is not a live listing.
    template <typename Use>
    bool withListing(HANDLE handle, Use&& use) {
        Slot* slot = lookup(handle, Kind::Listing);
        if (!slot) return false;
        use(*slot->listing);
        return true;
    }

private:
    enum class Kind : std::uintptr_t { Free = 0, File = 1, Listing = 2 };
    struct Slot {
        // The generation and the kind, as a handle to this slot holds them: set last when
        // the slot is taken, first when it is given back.
        std::atomic<std::uintptr_t> state{0};
        int fd = -1;
        // Atomic, as a look at a presumed file may change them while another thread reads
        // the same file by offset.
        std::atomic<bool> regular{false};
        std::atomic<bool> presumed{false};
        bool byOffset = false;
        std::atomic<std::uint64_t> size{0};
        std::atomic<std::uint64_t> offset{0};
        std::uint32_t table = 0;
        std::unique_ptr<FindListing> listing;
    };
    static constexpr unsigned kChunkBits = 10;
    static constexpr std::size_t kChunkSize = std::size_t{1} << kChunkBits;

    struct LocalSlots;
    static constexpr std::size_t kLocalBatch = 32;

    HANDLE add(Kind kind, FileRecord file, std::unique_ptr<FindListing> listing);
    Slot* lookup(HANDLE handle, Kind kind);
    Slot& slotAt(std::size_t index);
    // The live slot of `handle`, freed for this caller alone; null when it is not live.
    Slot* take(HANDLE handle, Kind kind);
    // Clears a slot that take() freed and keeps it for this thread's next handle.
    void release(HANDLE handle, Slot& slot);
    static LocalSlots& localSlots();
    static FileRecord recordOf(const Slot& slot);
    // Moves free slots from the table to `local` (new ones where none are free); false
    // when there are none left.
    bool refill(std::vector<std::uint32_t>& local);
    // Moves all but `keep` of `local` back to the table.
    void giveBack(std::vector<std::uint32_t>& local, std::size_t keep);

    std::mutex m_mutex;  // for the shared free slots and taking new ones
    std::vector<std::unique_ptr<Slot[]>> m_owned;
    std::unique_ptr<std::atomic<Slot*>[]> m_chunks;  // each holds kChunkSize slots
    std::size_t m_used = 0;                          // slots ever taken
    std::vector<std::uint32_t> m_free;
};

}  // namespace trawlet::platform::posix
