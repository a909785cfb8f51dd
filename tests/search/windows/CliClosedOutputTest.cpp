// trawlet-cli on Windows when nobody reads its stdout any more, in each way a Windows pipe
// can say so: an anonymous pipe whose reader closed it, a named pipe whose server closed it
// or disconnected it. Each ends the run at once and silently, as a closed pipe does on Linux.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>

#include "platform/win32.h"
#include "platform/windows/WideText.h"
#include "search/CliRun.h"
#include "support/TempTree.h"

using trawlet::testing::TempTree;
using namespace trawlet::testing::cli;

namespace {

enum class Closing { ReaderClosed, ServerClosed, ServerDisconnected };

// A named pipe that the program's stdout connects to as a file; once the program is
// connected the server closes or disconnects its end without reading a byte. Its buffer is
// small, so the program's writes fail (or wait, and then fail) long before its rows end.
class LeavingPipe {
public:
    explicit LeavingPipe(Closing how) {
        std::random_device random;
        m_name = "\\\\.\\pipe\\trawlet-test-" + std::to_string(random());
        std::wstring wide;
        trawlet::platform::windows::widen(m_name, wide);
        m_server = ::CreateNamedPipeW(wide.c_str(), PIPE_ACCESS_INBOUND,
                                      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 1, 1, 0,
                                      nullptr);
        if (m_server == INVALID_HANDLE_VALUE) return;
        m_leaving = std::thread([this, how] {
            if (!::ConnectNamedPipe(m_server, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED)
                return;
            if (how == Closing::ServerDisconnected) {
                ::DisconnectNamedPipe(m_server);
            } else {
                ::CloseHandle(m_server);
                m_server = INVALID_HANDLE_VALUE;
            }
        });
    }
    ~LeavingPipe() {
        if (m_leaving.joinable()) m_leaving.join();
        if (m_server != INVALID_HANDLE_VALUE) ::CloseHandle(m_server);
    }
    LeavingPipe(const LeavingPipe&) = delete;
    LeavingPipe& operator=(const LeavingPipe&) = delete;

    bool made() const { return m_leaving.joinable(); }
    const std::string& name() const { return m_name; }

private:
    std::string m_name;
    HANDLE m_server = INVALID_HANDLE_VALUE;
    std::thread m_leaving;
};

TEST(CliOnWindows, AClosedStdoutOfEveryKindEndsTheRunAtOnceWithoutAMessage) {
    // Rows enough for many writes, then a file held open for writing, which the run would
    // refuse with a message if it went on after its first failed write.
    std::string many;
    for (int i = 0; i < 200000; ++i) many += "a dog\n";
    TempTree tree;
    tree.add("a.txt", many).add("b.txt", "dog\n");
    std::wstring held;
    trawlet::platform::windows::widen(tree.path("b.txt"), held);
    const HANDLE writer =
        ::CreateFileW(held.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);

    const struct {
        const char* name;
        Closing how;
    } kCases[] = {
        {"an anonymous pipe whose reader closed it", Closing::ReaderClosed},
        {"a named pipe whose server closed it", Closing::ServerClosed},
        {"a named pipe whose server disconnected it", Closing::ServerDisconnected},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Start start;
        Result r;
        if (c.how == Closing::ReaderClosed) {
            start.output.kind = trawlet::testing::ProgramOutput::Kind::ClosedPipe;
            r = cli({tree.root(), "*.txt", "dog"}, start);
        } else {
            LeavingPipe pipe(c.how);
            ASSERT_TRUE(pipe.made());
            start.output.kind = trawlet::testing::ProgramOutput::Kind::File;
            start.output.file = pipe.name();
            r = cli({tree.root(), "*.txt", "dog"}, start);
        }
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 2);
    }
    // Without the closed pipe the same run does reach the held file.
    const Result reached = cli({tree.root(), "*.txt", "dog"});
    ::CloseHandle(writer);
    EXPECT_EQ(reached.status, 2);
    EXPECT_NE(below(tree.root(), reached.err).find("trawlet-cli: b.txt: "), std::string::npos)
        << reached.err;
}

}  // namespace
