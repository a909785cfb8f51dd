#pragma once
// The entries of a folder as one read found them (FindListing::Snapshot), and the snapshot
// kept of the folder read last, which the next listing of the same folder takes instead of
// reading it again when it provably still holds (the walk lists every folder twice in a row:
// its files, then its sub-folders).
#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/ListedNames.h"
#include "platform/posix/FileSystems.h"
#include "platform/posix/FindListing.h"
#include "platform/posix/ListingHooks.h"

namespace trawlet::platform::posix {

// Nanoseconds of a time the system gives.
inline std::int64_t nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// This thread's number among the threads that list, never used again (an address would be,
// by a later thread): it marks the snapshots the thread read (ListingWay::reuseOwnRead).
std::uint64_t listerId();

// What a directory was when it was read: a later listing that finds the same takes the
// entries read then.
struct FolderState {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t modified = 0;  // ns
    std::int64_t changed = 0;   // ns
    off_t size = 0;
    nlink_t links = 0;

    static FolderState of(const struct stat& st);
    bool operator==(const FolderState&) const = default;
};

// All entries of one folder in listing order, shared by the listings that hand them out.
// Each entry's record starts with its attribute bits (one byte: every bit the listing gives
// is below 0x40); a snapshot with every detail adds the size and the three times after them.
struct FindListing::Snapshot {
    // The details of an entry of a full snapshot, after its attribute byte.
    struct Details {
        std::uint64_t size;
        std::uint64_t writeTime;  // FILETIME ticks
        std::uint64_t accessTime;
        std::uint64_t changeTime;
    };
    static constexpr std::size_t kKindsHeader = 1;
    static constexpr std::size_t kFullHeader = 1 + sizeof(Details);

    explicit Snapshot(bool full) : names(full ? kFullHeader : kKindsHeader), full(full) {}

    ListedNames names;
    FolderState state;
    std::int64_t readAt = 0;   // steady clock, ns
    std::uint64_t readOn = 0;  // the listerId() of the thread that read it
    bool reusable = false;
    bool wholeReads = false;  // its folder's file system reads files whole (readsWhole)
    const bool full;          // every entry has its read-only bit, size and times

    // `name` must be followed by a terminating zero in memory. False when no more entries
    // fit in the snapshot.
    bool add(int folderFd, std::string_view name, unsigned char direntType,
             const struct stat* known, DeviceKinds& devices);
    // As add, but a regular file by the directory's word is taken as it is, without a look
    // of its own: what only that look tells (read-only bit, size, times) stays zero.
    bool addKind(int folderFd, std::string_view name, unsigned char direntType,
                 DeviceKinds& devices);
    bool append(std::string_view name, DWORD attributes, const Details& details);
};

// The snapshot of the last folder read whole, for the listing that follows it: one for the
// process, and one of its own for each thread whose listings reuse their own reads
// (ListingWay::reuseOwnRead), which are all that they take (several such threads list at
// once, and would take turns in one).
class KeptSnapshot {
public:
    static KeptSnapshot& instance();
    static KeptSnapshot& forThisThread(bool reuseOwnRead);

    // The kept entries of `folder` if they still hold: its state now is `state`, or, for null,
    // this thread read them (ListingWay::reuseOwnRead). A listing that hands out every detail
    // takes only a snapshot that has them all.
    std::shared_ptr<const FindListing::Snapshot> take(const std::string& folder,
                                                      const FolderState* state, std::int64_t now,
                                                      bool full);
    // Whether the kept entries are those of `folder`, whatever their state.
    bool holds(std::string_view folder);
    void keep(const std::string& folder, std::shared_ptr<const FindListing::Snapshot> snapshot);
    void drop();
    // The rules are the process's, whichever snapshot they are asked of; read without a
    // lock, as every listing reads them.
    static ListingReuse rules();
    // Also drops the process's kept entries (those of the threads' own go with their
    // threads).
    static void setRules(const ListingReuse& rules);
    static std::uint64_t reused();

private:
    static inline std::atomic<std::int64_t> g_settled{ListingReuse{}.settled.count()};
    static inline std::atomic<std::int64_t> g_maxAge{ListingReuse{}.maxAge.count()};
    static inline std::atomic<std::uint64_t> g_reused{0};
    std::mutex m_mutex;
    std::string m_folder;
    std::shared_ptr<const FindListing::Snapshot> m_snapshot;
};

}  // namespace trawlet::platform::posix
