/*
 * Checks how ShellExecuteA hands a file to xdg-open, and how GetModuleFileNameA reports the
 * program's path. The fixture puts a script named xdg-open first on PATH, and the tests learn
 * about the started process from what the script writes to the record file. A test opens a file,
 * waits for the record, which is removed once read, and compares its fields. PATH belongs to the
 * whole process, so TearDown puts the saved value back.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/win32.h"
#include "support/TempTree.h"

namespace {

using trawlet::testing::TempTree;

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Puts a fake xdg-open first on PATH. It records its pid, its session, where its stdout
// goes, its argument count and each argument ended by a zero byte.
class ShellOpen : public ::testing::Test {
protected:
    void SetUp() override {
        m_record = tree.path("record");
        // The record is written under another name and then renamed, so the poll cannot see half
        // of it. Field 6 of /proc/PID/stat is the session id; cutting at spaces works because the
        // script's own name, field 2, has none.
        tree.add("bin/xdg-open",
                 "#!/bin/sh\n"
                 "sid=$(cut -d' ' -f6 /proc/$$/stat)\n"
                 "out=$(readlink /proc/$$/fd/1)\n"
                 "{ echo $$; echo \"$sid\"; echo \"$out\"; echo $#;\n"
                 "  for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > '" + m_record + ".part'\n"
                 "mv '" + m_record + ".part' '" + m_record + "'\n");
        ::chmod(tree.path("bin/xdg-open").c_str(), 0755);
        const char* path = std::getenv("PATH");
        // Copied before setenv, which may invalidate the pointer getenv returned.
        m_savedPath = path ? path : "";
        ::setenv("PATH", (tree.path("bin") + ":" + m_savedPath).c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", m_savedPath.c_str(), 1); }

    // The record of the next start, waited for with a bounded poll; empty if none came.
    std::string waitForRecord() {
        for (int i = 0; i < 1000; ++i) {
            if (::access(m_record.c_str(), F_OK) == 0) {
                std::string record = readWhole(m_record);
                ::unlink(m_record.c_str());
                // The record has been removed by now, so the next wait cannot take this one for
                // its own.
                return record;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }

    TempTree tree;
    std::string m_record;
    std::string m_savedPath;
};

std::intptr_t open(const std::string& file, const char* directory = "") {
    // The returned HINSTANCE is really a number: above 32 the start succeeded, otherwise it is an
    // SE_ERR code.
    return reinterpret_cast<std::intptr_t>(
        ShellExecuteA(nullptr, nullptr, file.c_str(), "", directory, SW_SHOWNORMAL));
}

TEST_F(ShellOpen, AwkwardNamesArriveAsOneExactArgument) {
    const struct {
        const char* name;
        std::string file;
    } kCases[] = {
        {"spaces and quotes", "a b 'c' \"d\".txt"},
        {"command substitution", "$(touch pwned) `touch pwned`;x"},
        {"not UTF-8", "bad\xFF\xFE.txt"},
        {"line break", "two\nlines"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        tree.add(c.file, "x");
        ASSERT_GT(open(tree.path(c.file)), 32);
        const std::string record = waitForRecord();
        ASSERT_FALSE(record.empty());
        std::istringstream lines(record);
        std::string pid, session, out, count;
        std::getline(lines, pid);
        std::getline(lines, session);
        std::getline(lines, out);
        std::getline(lines, count);
        EXPECT_EQ(session, pid);  // a session of its own
        EXPECT_EQ(out, "/dev/null");
        EXPECT_EQ(count, "1");
        // The argument may hold line breaks, so what follows the four lines is taken raw, to the
        // end.
        std::string rest(std::istreambuf_iterator<char>(lines), {});
        EXPECT_EQ(rest, tree.path(c.file) + '\0');
        // Reaped: no zombie stays behind.
        const std::string proc = "/proc/" + pid;
        // A process that has ended keeps its /proc entry until it is waited for. The entry gets
        // 500 times 10 ms, about 5 seconds, to go.
        for (int i = 0; i < 500 && ::access(proc.c_str(), F_OK) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_NE(::access(proc.c_str(), F_OK), 0);
    }
    EXPECT_NE(::access(tree.path("pwned").c_str(), F_OK), 0);
}

TEST_F(ShellOpen, NameLikeAnOptionIsHandedOverAsAPath) {
    tree.add("docs/-rf", "x");
    ASSERT_GT(open("-rf", tree.path("docs").c_str()), 32);
    const std::string record = waitForRecord();
    // One argument, with ./ put before the name so that xdg-open cannot read -rf as options. The
    // closing zero byte is added as a string of its own, since a plain literal would end at it.
    EXPECT_TRUE(record.ends_with("\n1\n./-rf" + std::string(1, '\0'))) << record;
}

TEST_F(ShellOpen, FailuresStartNothing) {
    tree.add("file", "x");
    EXPECT_EQ(open(tree.path("missing")), SE_ERR_FNF);
    EXPECT_EQ(open(""), SE_ERR_FNF);
    // Called directly because open() passes no verb; the verb print gives the no-association code.
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(ShellExecuteA(
                  nullptr, "print", tree.path("file").c_str(), "", "", SW_SHOWNORMAL)),
              SE_ERR_NOASSOC);
    ::setenv("PATH", tree.path("nothing").c_str(), 1);
    EXPECT_EQ(open(tree.path("file")), SE_ERR_FNF);  // no xdg-open anywhere
    EXPECT_NE(::access(m_record.c_str(), F_OK), 0);
}

TEST(ModuleFileName, NamesTheExecutableAndTruncatesAsWindows) {
    char full[4096];
    const DWORD length = GetModuleFileNameA(nullptr, full, sizeof full);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(std::string(full, length), std::string(full));
    struct stat st;
    EXPECT_EQ(::stat(full, &st), 0);
    // Room for four characters and the closing zero: the call returns the buffer's size, 5, not
    // the length needed.
    char small[5];
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), sizeof small);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::string(small), std::string(full, 4));
}

}  // namespace
