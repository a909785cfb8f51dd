#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

struct stat;

namespace trawlet::platform {

// An open folder's descriptor, closed when the last of those who hold it lets go: the
// listings of the thread that opened it (KeptFolder) and the threads that open files in it
// (holdListedFolder in Folders.h).
struct HeldFolder {
    HeldFolder(std::string folder, int fd);
    ~HeldFolder();
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    const std::string folder;  // as KeptFolder names folders
    const int fd;
    const std::uint32_t table;   // the descriptor table fd is in (OwnDescriptors.h)
    const std::uint64_t serial;  // never the same for two held folders
};

}  // namespace trawlet::platform

namespace trawlet::platform::posix {

// The folder of one open listing, with its descriptor while that is kept. A listing owns
// its KeptFolder; the thread that opened it finds it again by folder, for two jobs:
// - the files of a listing open relative to its folder (CreateFileA), which spares the
//   kernel walking each file's whole path again;
// - a listing of a sub-folder of an open listing's folder (the walk keeps a folder's
//   sub-folder listing open while it walks each child) opens the child relative to the
//   parent without following a link. A child swapped for a link after its parent was
//   listed is then passed over as links to folders are, so a walk never leaves its tree
//   or walks part of it twice. A folder outside every open listing (the top of a walk) is
//   opened by its path, links and all.
// At most kMaxDescriptors descriptors are kept per thread, those used least lately being
// let go first (closed unless another thread holds them); one needed again is opened again
// from its own parent, by the same rules.
// Everything is closed with its listing, so no folder stays open (and its device busy)
// after a search.
class KeptFolder {
public:
    static constexpr std::size_t kMaxDescriptors = 32;

    // Opens `folder`, the folder part of a path exactly as a listing cut it ("." for a
    // bare name, "/" for the root), for reading its entries: relative to `parent` when that
    // is its folder, else to a kept folder of this thread that is, else by its path. Returns
    // the descriptor, or -1 with errno set (ENOTDIR for a sub-folder that is a link now).
    static int openForListing(const std::string& folder, const HeldFolder* parent);
    // Looks at `folder` as openForListing would open it, without opening it: 0 with `st`
    // filled, else -1 with errno set (ENOTDIR for a sub-folder that is a link now).
    static int statForListing(const std::string& folder, const HeldFolder* parent, struct stat& st);
    // Takes over fd as the descriptor of `folder` for as long as the result lives; with fd
    // -1 the folder is opened only when its descriptor is first asked for. Opened again
    // relative to `parent` (openForListing), which the result holds.
    static std::shared_ptr<KeptFolder> keep(std::string folder, int fd,
                                            std::shared_ptr<const HeldFolder> parent = nullptr);
    // The kept descriptor of `folder` on this thread (opened now if it is not open), else
    // that of `given` when it is `folder`, else -1; kUnusable with errno set for a given
    // folder whose descriptor this thread cannot have (no copy of it can be made in its own
    // table).
    static constexpr int kUnusable = -3;
    static int fdOf(std::string_view folder, const HeldFolder* given = nullptr);
    // This folder's descriptor (opened again if it was let go of), for another thread to
    // hold; null when it cannot be had.
    std::shared_ptr<const HeldFolder> hold();
    // For a table with no room left: closes this thread's kept descriptor used least lately
    // of those no other thread holds, unless it is the only one or the one used last (opened
    // again when it is needed); false when none was closed.
    static bool letGoOfOne();
    // The folder part of a path as a listing cuts it, and the name after it.
    static std::string_view folderOf(std::string_view path, std::string_view& name);

    ~KeptFolder();
    KeptFolder(const KeptFolder&) = delete;
    KeptFolder& operator=(const KeptFolder&) = delete;

private:
    KeptFolder(std::string folder, int fd, std::shared_ptr<const HeldFolder> parent)
        : m_folder(std::move(folder)), m_parent(std::move(parent)) {
        if (fd >= 0) m_held = std::make_shared<const HeldFolder>(m_folder, fd);
    }
    // The newest of this thread's kept folders named `folder`, one with a descriptor first.
    static std::shared_ptr<KeptFolder> find(std::string_view folder);
    // For a folder directly in `parent` or in one of this thread's kept folders: that
    // folder's descriptor (-1 with errno set when it cannot be had), `name` the last
    // component of `folder`. kNoKeptParent for any other folder, which is looked at by its
    // path.
    static constexpr int kNoKeptParent = -2;
    static int keptParentOf(const std::string& folder, const HeldFolder* parent,
                            std::string_view& name);
    // Closes the descriptor used least lately (never that of `spare`) when over the bound.
    static void makeRoom(const KeptFolder* spare);

    // The descriptor, opened again if it was closed to make room; -1 with errno set.
    int descriptor();

    const std::string m_folder;
    const std::shared_ptr<const HeldFolder> m_parent;  // given by another thread, or null
    std::shared_ptr<const HeldFolder> m_held;          // null while it is not kept
    std::uint64_t m_lastUse = 0;
};

}  // namespace trawlet::platform::posix
