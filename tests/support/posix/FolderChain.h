#pragma once
// A chain of folders, each the one sub-folder of the folder above it and each holding the
// same one file, as deep as a test asks: deeper than any path the system takes, so it is
// made and removed through descriptors, one level at a time (the tree's own removal, which
// goes by paths, would stop halfway down).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace trawlet::testing {

class FolderChain {
public:
    // Below `top`, an existing folder: `levels` folders in all, `top` the first of them.
    FolderChain(std::string top, int levels, std::string_view bytes) : m_top(std::move(top)) {
        int fd = ::open(m_top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int level = 0; fd >= 0; ++level) {
            const int file = ::openat(fd, kFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            const bool written =
                file >= 0 && ::write(file, bytes.data(), bytes.size()) == ssize_t(bytes.size());
            if (file >= 0) ::close(file);
            if (!written || level + 1 == levels) break;
            const int below = ::mkdirat(fd, kFolder, 0755) == 0
                                  ? ::openat(fd, kFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                  : -1;
            ::close(fd);
            fd = below;
        }
        if (fd < 0) throw std::runtime_error("cannot make the folder chain below " + m_top);
        ::close(fd);
    }
    // Each step takes the second level up into the top's place: no path is ever longer
    // than three names.
    ~FolderChain() {
        const int top = ::open(m_top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (top < 0) return;
        const std::string below = std::string(kFolder) + "/" + kFolder;
        const std::string file = std::string(kFolder) + "/" + kFile;
        for (;;) {
            const bool deeper = ::renameat(top, below.c_str(), top, kMoved) == 0;
            ::unlinkat(top, file.c_str(), 0);
            if (::unlinkat(top, kFolder, AT_REMOVEDIR) != 0) break;
            if (!deeper || ::renameat(top, kMoved, top, kFolder) != 0) break;
        }
        ::close(top);
    }
    FolderChain(const FolderChain&) = delete;
    FolderChain& operator=(const FolderChain&) = delete;

    // The file of the given level (0: the top's own) below the top, with `/` between names.
    static std::string file(int level) {
        std::string path;
        for (int i = 0; i < level; ++i) path.append(kFolder).append("/");
        return path + kFile;
    }

    static constexpr const char* kFolder = "d";
    static constexpr const char* kFile = "f.txt";

private:
    static constexpr const char* kMoved = "d-moved";
    std::string m_top;
};

}  // namespace trawlet::testing
