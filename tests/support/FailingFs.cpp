// trawlet-failing-fs SOURCE MOUNTPOINT [NAME=OFFSET | NAME@OFFSET ...]
// A read-only user-space file system for tests: it serves the regular files of the folder
// SOURCE (one level) under MOUNTPOINT.
// - NAME=OFFSET: a read of NAME at or beyond OFFSET fails with EIO, as a failing disk or
//   network share does. A read that begins before OFFSET and reaches past it gets the bytes
//   before OFFSET.
// - NAME@OFFSET: the first read of NAME that holds byte OFFSET is held back until the test
//   lets it go, so that the program under test is known to be waiting inside that read, at
//   that byte, for as long as the test needs. The wait is told through files beside SOURCE:
//   NAME.opened appears when NAME is first opened, NAME.reached when such a read arrives,
//   and the read goes on once the test has made NAME.released (made first, the read is not
//   held at all). Every request waits meanwhile: the file system serves one at a time.
// Files bypass the page cache (direct I/O), so every read of the program under test reaches
// this code with the offset and size it asked for. Runs in the foreground until SIGTERM,
// which unmounts it.
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string gSource;
std::map<std::string, off_t> gFailAt;  // name -> first offset that fails
std::map<std::string, off_t> gHoldAt;  // name -> the byte whose read waits; gone once it has

std::string sourcePath(const char* path) { return gSource + path; }

// Beside SOURCE, so that looking at them never waits for this file system.
std::string controlPath(const std::string& name, const char* what) {
    return gSource.substr(0, gSource.find_last_of('/') + 1) + name + what;
}

void announce(const std::string& name, const char* what) {
    ::close(::open(controlPath(name, what).c_str(), O_WRONLY | O_CREAT, 0600));
}

// Holds a read of `name` from `offset`, `size` bytes long, until the test lets it go, when
// it is the one the test asked to hold.
void holdIfAsked(const std::string& name, off_t offset, size_t size) {
    const auto hold = gHoldAt.find(name);
    if (hold == gHoldAt.end() || offset > hold->second ||
        offset + static_cast<off_t>(size) <= hold->second)
        return;
    gHoldAt.erase(hold);
    announce(name, ".reached");
    // Polled: the test may let it go from any thread or process, and before it arrives.
    const std::string released = controlPath(name, ".released");
    while (::access(released.c_str(), F_OK) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int getattr(const char* path, struct stat* st, fuse_file_info*) {
    if (std::strcmp(path, "/") == 0) {
        std::memset(st, 0, sizeof *st);
        st->st_mode = S_IFDIR | 0555;
        st->st_nlink = 2;
        return 0;
    }
    if (std::strchr(path + 1, '/')) return -ENOENT;
    if (::lstat(sourcePath(path).c_str(), st) != 0) return -errno;
    if (!S_ISREG(st->st_mode)) return -ENOENT;
    st->st_mode = S_IFREG | 0444;
    return 0;
}

int readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
    if (std::strcmp(path, "/") != 0) return -ENOENT;
    fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags{});
    fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags{});
    if (DIR* dir = ::opendir(gSource.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            struct stat st;
            const std::string full = gSource + "/" + entry->d_name;
            if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                fill(buffer, entry->d_name, nullptr, 0, fuse_fill_dir_flags{});
        }
        ::closedir(dir);
    }
    return 0;
}

int open(const char* path, fuse_file_info* fi) {
    if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    const int fd = ::open(sourcePath(path).c_str(), O_RDONLY);
    if (fd < 0) return -errno;
    if (gHoldAt.count(path + 1)) announce(path + 1, ".opened");
    fi->fh = static_cast<std::uint64_t>(fd);
    fi->direct_io = 1;
    return 0;
}

int read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    holdIfAsked(path + 1, offset, size);
    const auto fail = gFailAt.find(path + 1);
    if (fail != gFailAt.end()) {
        if (offset >= fail->second) return -EIO;
        if (offset + static_cast<off_t>(size) > fail->second)
            size = static_cast<size_t>(fail->second - offset);
    }
    const ssize_t got = ::pread(static_cast<int>(fi->fh), buffer, size, offset);
    return got < 0 ? -errno : static_cast<int>(got);
}

int release(const char*, fuse_file_info* fi) {
    ::close(static_cast<int>(fi->fh));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SOURCE MOUNTPOINT [NAME=OFFSET | NAME@OFFSET ...]\n",
                     argv[0]);
        return 2;
    }
    gSource = argv[1];
    for (int i = 3; i < argc; ++i) {
        const char* mark = std::strrchr(argv[i], '=');
        if (const char* at = std::strrchr(argv[i], '@'); !mark || (at && at > mark)) mark = at;
        if (!mark) {
            std::fprintf(stderr, "%s: expected NAME=OFFSET or NAME@OFFSET, got %s\n", argv[0],
                         argv[i]);
            return 2;
        }
        const std::string name(argv[i], static_cast<std::size_t>(mark - argv[i]));
        (*mark == '=' ? gFailAt : gHoldAt)[name] = std::strtoll(mark + 1, nullptr, 10);
    }
    fuse_operations ops{};
    ops.getattr = getattr;
    ops.readdir = readdir;
    ops.open = open;
    ops.read = read;
    ops.release = release;
    // Foreground, one thread; ro so that nothing can write through the mount.
    std::vector<char*> args{argv[0],
                            argv[2],
                            const_cast<char*>("-f"),
                            const_cast<char*>("-s"),
                            const_cast<char*>("-o"),
                            const_cast<char*>("ro")};
    return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
