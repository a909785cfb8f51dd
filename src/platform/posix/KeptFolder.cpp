#include "platform/posix/KeptFolder.h"

#include <unistd.h>

#include "platform/win32.h"

namespace platform::posix {
namespace {

struct Kept {
    std::string folder;
    int fd = -1;
    std::uint64_t token = 0;
    ~Kept() {
        if (fd >= 0) ::close(fd);
    }
};

thread_local Kept t_kept;

}  // namespace

std::uint64_t KeptFolder::keep(std::string folder, int fd) {
    static thread_local std::uint64_t t_tokens = 0;
    if (t_kept.fd >= 0 && t_kept.fd != fd) ::close(t_kept.fd);
    t_kept.folder = std::move(folder);
    t_kept.fd = fd;
    t_kept.token = ++t_tokens;
    return t_kept.token;
}

void KeptFolder::release(std::uint64_t token) {
    if (token == 0 || t_kept.token != token) return;
    if (t_kept.fd >= 0) ::close(t_kept.fd);
    t_kept.fd = -1;
    t_kept.token = 0;
    t_kept.folder.clear();
}

int KeptFolder::fdOf(std::string_view folder) {
    return t_kept.fd >= 0 && t_kept.folder == folder ? t_kept.fd : -1;
}

std::string_view KeptFolder::folderOf(std::string_view path, std::string_view& name) {
    const std::size_t cut = path.rfind(kPathSeparator);
    if (cut == std::string_view::npos) {
        name = path;
        return ".";
    }
    name = path.substr(cut + 1);
    return cut == 0 ? path.substr(0, 1) : path.substr(0, cut);
}

}  // namespace platform::posix
