// trawlet-failing-fs SOURCE MOUNTPOINT [NAME=OFFSET ...]
// A read-only user-space file system for tests: it serves the regular files of the folder
// SOURCE (one level) under MOUNTPOINT, and a read of NAME at or beyond OFFSET fails with EIO,
// as a failing disk or network share does. A read that begins before OFFSET and reaches past
// it gets the bytes before OFFSET. Files bypass the page cache (direct I/O), so every read
// of the program under test reaches this code with the offset and size it asked for.
// Runs in the foreground until SIGTERM, which unmounts it.
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

std::string gSource;
std::map<std::string, off_t> gFailAt;  // name -> first offset that fails

std::string sourcePath(const char* path) { return gSource + path; }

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
    fi->fh = static_cast<std::uint64_t>(fd);
    fi->direct_io = 1;
    return 0;
}

int read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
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
        std::fprintf(stderr, "usage: %s SOURCE MOUNTPOINT [NAME=OFFSET ...]\n", argv[0]);
        return 2;
    }
    gSource = argv[1];
    for (int i = 3; i < argc; ++i) {
        const char* eq = std::strrchr(argv[i], '=');
        if (!eq) {
            std::fprintf(stderr, "%s: expected NAME=OFFSET, got %s\n", argv[0], argv[i]);
            return 2;
        }
        const std::string name(argv[i], static_cast<std::size_t>(eq - argv[i]));
        gFailAt[name] = std::strtoll(eq + 1, nullptr, 10);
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
