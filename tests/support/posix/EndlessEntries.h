#pragma once
// Entries that are not regular files and would be read for ever or block a reader: what a
// listed file may have been replaced by when it is opened. The search and the preview must
// pass over each of them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace trawlet::testing {

class EndlessEntries {
public:
    static constexpr const char* kKinds[] = {
        "FIFO with a writer that never writes",
        "link to /dev/zero",
        "FIFO without a writer",
    };

    // Why this system has none of them: never.
    static std::string unavailable() { return {}; }

    EndlessEntries() = default;
    ~EndlessEntries() {
        for (int fd : m_writers) ::close(fd);
    }
    EndlessEntries(const EndlessEntries&) = delete;
    EndlessEntries& operator=(const EndlessEntries&) = delete;

    // Puts an entry of kKinds[kind] at path, in place of whatever was there.
    void make(std::size_t kind, const std::string& path) {
        std::remove(path.c_str());
        bool made = false;
        switch (kind) {
        case 0:
            made = ::mkfifo(path.c_str(), 0644) == 0;
            if (made) {
                // Held open for writing until the test ends: a read would wait for ever.
                const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                made = fd >= 0;
                if (made) m_writers.push_back(fd);
            }
            break;
        case 1: made = ::symlink("/dev/zero", path.c_str()) == 0; break;
        case 2: made = ::mkfifo(path.c_str(), 0644) == 0; break;
        }
        if (!made) throw std::runtime_error("cannot make " + std::string(kKinds[kind]));
    }

private:
    std::vector<int> m_writers;
};

}  // namespace trawlet::testing
