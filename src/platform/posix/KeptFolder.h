#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::posix {

// The descriptor of the folder of the newest listing, kept open while that listing is. The
// walk opens the files of a listing while it hands them out; opening them relative to this
// descriptor spares the kernel walking each file's whole path again. One per thread, and
// closed with its listing, so no folder stays open (and its device busy) after a search.
class KeptFolder {
public:
    // Takes over fd (closing the one kept before) as the descriptor of folder, the folder
    // part of a path exactly as a listing cut it ("." for a bare name, "/" for the root).
    // Returns the token that release() takes.
    static std::uint64_t keep(std::string folder, int fd);
    // Closes the kept descriptor if it is still the one kept under token.
    static void release(std::uint64_t token);
    // The kept descriptor when it is that of folder, else -1.
    static int fdOf(std::string_view folder);
    // The folder part of a path as a listing cuts it, and the name after it.
    static std::string_view folderOf(std::string_view path, std::string_view& name);
};

}  // namespace platform::posix
