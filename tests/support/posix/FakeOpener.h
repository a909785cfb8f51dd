#pragma once
// A stand-in for the desktop's opener: an xdg-open script put first on PATH for the life of
// the object. Each start writes a record of itself to a file: its pid, its session id, where
// its stdout goes and its argument count, one a line, then each argument ended by a zero byte.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "support/TempTree.h"

namespace trawlet::testing {

class FakeOpener {
public:
    struct Start {
        std::string pid, session, output, count;
        std::string arguments;  // each argument followed by a zero byte
    };

    // What a file's name ends in for this opener to take it: it takes every file.
    static constexpr const char* kExtension = "";

    FakeOpener() {
        const std::string record = m_tree.path("record");
        // clang-format off
        m_tree.add("bin/xdg-open",
                   "#!/bin/sh\n"
                   "PATH=/usr/bin:/bin\n"
                   "sid=$(cut -d' ' -f6 /proc/$$/stat)\n"
                   "out=$(readlink /proc/$$/fd/1)\n"
                   "{ echo $$; echo \"$sid\"; echo \"$out\"; echo $#;\n"
                   "  for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > '" + record + ".part'\n"
                   "mv '" + record + ".part' '" + record + "'\n");
        // clang-format on
        ::chmod(m_tree.path("bin/xdg-open").c_str(), 0755);
        const char* path = std::getenv("PATH");
        m_savedPath = path ? path : "";
        ::setenv("PATH", (m_tree.path("bin") + ":" + m_savedPath).c_str(), 1);
    }
    ~FakeOpener() { ::setenv("PATH", m_savedPath.c_str(), 1); }
    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;

    // The next start, waited for with a bounded poll; pid empty when none came.
    Start nextStart() {
        const std::string record = m_tree.path("record");
        for (int i = 0; i < 1000; ++i) {
            if (::access(record.c_str(), F_OK) == 0) {
                std::ifstream in(record, std::ios::binary);
                Start start;
                std::getline(in, start.pid);
                std::getline(in, start.session);
                std::getline(in, start.output);
                std::getline(in, start.count);
                start.arguments.assign(std::istreambuf_iterator<char>(in), {});
                in.close();
                ::unlink(record.c_str());
                return start;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }
    bool started() const { return ::access(m_tree.path("record").c_str(), F_OK) == 0; }
    std::string folder() const { return m_tree.path("bin"); }

private:
    TempTree m_tree;
    std::string m_savedPath;
};

}  // namespace trawlet::testing
