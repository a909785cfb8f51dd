// trawlet-cli run as a child process: its rows, messages, exit status and peak memory.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/FailingMount.h"
#include "support/TempTree.h"

using trawlet::testing::FailingMount;
using trawlet::testing::TempTree;

namespace {

struct Result {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
    long peakKiB = 0;
};

std::string slurp(int fd) {
    std::string all;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) all.append(buffer, n);
    ::close(fd);
    return all;
}

// Runs the tool; stdoutFd replaces the captured stdout when given (/dev/full, a closed pipe).
Result cli(const std::vector<std::string>& args, int stdoutFd = -1) {
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(stdoutFd >= 0 ? stdoutFd : out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::close(out[0]);
        ::close(err[0]);
        // The unprivileged run starts a copy of the tool that its user can reach.
        const char* tool = std::getenv("TRAWLET_CLI") ? std::getenv("TRAWLET_CLI") : TRAWLET_CLI;
        std::vector<char*> argv{const_cast<char*>(tool)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(tool, argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    Result r;
    // Stderr is small; reading stdout to its end first cannot deadlock.
    r.out = slurp(out[0]);
    r.err = slurp(err[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.peakKiB = usage.ru_maxrss;
    return r;
}

class Cli : public ::testing::Test {
protected:
    std::string rows(std::string text) { return rowsBelow(tree.root(), text); }
    // Rows name full paths; the tests compare them below the root of what they searched.
    static std::string rowsBelow(const std::string& root, std::string text) {
        const std::string prefix = root + "/";
        std::string out;
        std::size_t from = 0;
        for (std::size_t at; (at = text.find(prefix, from)) != std::string::npos;) {
            out.append(text, from, at - from);
            from = at + prefix.size();
        }
        return out.append(text, from);
    }
    TempTree tree;
};

}  // namespace

TEST_F(Cli, PrintsRowsAndOptionsApply) {
    tree.add("a.txt", "Dog\nthe dog runs\n").add("sub/b.txt", "hotdogs\n");
    const struct {
        const char* name;
        std::vector<std::string> options;
        const char* rows;
    } kCases[] = {
        {"defaults", {}, "1\ta.txt\t1\t1\n2\ta.txt\t2\t5\n"},
        {"sub-folders", {"--subdirs"}, "1\ta.txt\t1\t1\n2\ta.txt\t2\t5\n3\tsub/b.txt\t1\t4\n"},
        {"case", {"--case-sensitive"}, "1\ta.txt\t2\t5\n"},
        {"whole word", {"--whole-word", "--subdirs"}, "1\ta.txt\t2\t4\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {tree.root(), "*.*", "dog"});
        const Result r = cli(args);
        EXPECT_EQ(rows(r.out), c.rows);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

TEST_F(Cli, ExitStatusesAndMessages) {
    tree.add("a.txt", "dog\n");
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* err;  // start of stderr
    } kCases[] = {
        {"no row", {tree.root(), "*.*", "cat"}, 1, ""},
        {"empty folder", {"", "*.*", "dog"}, 2, "Musíte nastavit adresář...\n"},
        {"empty text", {tree.root(), "*.*", ""}, 2, "Musíte zadat text který chcete hledat...\n"},
        {"unknown option", {"--fast", tree.root(), "*.*", "dog"}, 2, "trawlet-cli: unknown option"},
        {"too few arguments", {tree.root(), "dog"}, 2, "trawlet-cli: expected FOLDER MASK TEXT"},
        {"too many arguments", {tree.root(), "*.*", "a", "b"}, 2, "trawlet-cli: expected"},
        {"-- ends the options", {"--", tree.root(), "*.*", "--subdirs"}, 1, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const Result r = cli(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err.substr(0, std::string(c.err).size()), c.err);
        if (c.status == 2) {
            EXPECT_EQ(r.out, "");
        }
    }
    const Result help = cli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: trawlet-cli [--subdirs]"), std::string::npos);
}

TEST_F(Cli, AFailedWriteEndsWithStatusTwoAndAMessage) {
    tree.add("a.txt", "dog\n");
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    Result r = cli({tree.root(), "*.*", "dog"}, full);
    ::close(full);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot write the results"), std::string::npos) << r.err;

    int closed[2];
    ASSERT_EQ(::pipe(closed), 0);
    ::close(closed[0]);  // nobody reads: the write gets EPIPE, not a silent death
    r = cli({tree.root(), "*.*", "dog"}, closed[1]);
    ::close(closed[1]);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot write the results"), std::string::npos) << r.err;
}

TEST_F(Cli, UnreadableFileEndsWithTheErrorBoxTextAfterTheRowsBefore) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    tree.add("a.txt", "dog\n").add("b.txt", "dog\n").add("c.txt", "dog\n");
    ASSERT_EQ(::chmod(tree.path("b.txt").c_str(), 0), 0);
    const Result r = cli({tree.root(), "*.*", "dog"});
    EXPECT_EQ(rows(r.out), "1\ta.txt\t1\t1\n");
    EXPECT_EQ(r.err, "File access denied.\n");
    EXPECT_EQ(r.status, 2);
}

TEST_F(Cli, PathsThatAreNotUtf8ArePrintedByteForByte) {
    tree.add("\xff\xfe-\xc3.txt", "dog\n");
    const Result r = cli({tree.root(), "*.*", "dog"});
    EXPECT_EQ(rows(r.out), "1\t\xff\xfe-\xc3.txt\t1\t1\n");
}

TEST_F(Cli, AHundredThousandRows) {
    std::string bytes;
    for (int i = 0; i < 100000; ++i) bytes += "a dog\n";
    tree.add("many.txt", bytes);
    const Result r = cli({tree.root(), "*.*", "dog"});
    EXPECT_EQ(r.status, 0);
    const std::string text = rows(r.out);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 100000);
    EXPECT_EQ(text.substr(text.size() - 25), "100000\tmany.txt\t100000\t3\n");
}

TEST_F(Cli, ALineOf200MegabytesIsScannedWithoutHoldingIt) {
    // Written as a repeated block: one line, no LF anywhere, the text at its very end.
    {
        const int fd = ::open(tree.path("huge.txt").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        const std::string block(1 << 20, 'a');
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(::write(fd, block.data(), block.size()), ssize_t(block.size()));
        ASSERT_EQ(::write(fd, " dog ", 5), 5);
        ::close(fd);
    }
    const Result r = cli({"--whole-word", tree.root(), "*.*", "dog"});
    EXPECT_EQ(rows(r.out), "1\thuge.txt\t1\t" + std::to_string(200 << 20 | 1) + "\n");
    EXPECT_EQ(r.status, 0);
    // A bound, not a timing: far below the line's size, sanitizer builds included.
    constexpr long kBoundKiB = 64 * 1024;
    EXPECT_LT(r.peakKiB, kBoundKiB);
}

TEST_F(Cli, AReadFailureInsideAFileEndsWithItsMessageAfterTheRowsBefore) {
    // The text in the first line and again after the first 128 KiB.
    std::string bytes = "dog first\n";
    while (bytes.size() < 200000) bytes += std::string(99, 'x') + "\n";
    bytes += "dog after\n";
    const struct {
        const char* name;
        std::size_t failAt;
        const char* rows;
    } kCases[] = {
        {"at the first byte", 0, "1\t0a.txt\t1\t1\n"},
        {"after a few bytes", 1050, "1\t1a.txt\t1\t1\n2\t1b.txt\t1\t1\n"},
        {"after the first large block", 128 * 1024, "1\t2a.txt\t1\t1\n2\t2b.txt\t1\t1\n"},
    };
    // Case i searches "ia.txt", read whole, then "ib.txt", whose reads fail.
    FailingMount fs;
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        fs.add(std::to_string(i) + "a.txt", "dog\n");
        fs.add(std::to_string(i) + "b.txt", bytes, kCases[i].failAt);
    }
    if (const std::string why = fs.mount(); !why.empty()) GTEST_SKIP() << why;
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        const auto& c = kCases[i];
        SCOPED_TRACE(c.name);
        const Result r = cli({fs.root(), std::to_string(i) + "*", "dog"});
        EXPECT_EQ(rowsBelow(fs.root(), r.out), c.rows);
        EXPECT_EQ(r.err, "I/O error 1117.\n");
        EXPECT_EQ(r.status, 2);
    }
}

TEST_F(Cli, TheOutputFileIsNotSearchedWhereverItIsFound) {
    tree.add("a.txt", "dog\n").add("out.txt", "dog from before\n").addFolder("sub");
    ASSERT_EQ(::link(tree.path("out.txt").c_str(), tree.path("sub/link.txt").c_str()), 0);
    const int out = ::open(tree.path("out.txt").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(out, 0);
    const Result r = cli({"--subdirs", tree.root(), "*.txt", "dog"}, out);
    ::close(out);
    EXPECT_EQ(r.err, "trawlet-cli: " + tree.path("out.txt") +
                         ": input file is also the output\n"
                         "trawlet-cli: " +
                         tree.path("sub/link.txt") + ": input file is also the output\n");
    EXPECT_EQ(r.status, 0);
    std::ifstream written(tree.path("out.txt"), std::ios::binary);
    EXPECT_EQ(rows(std::string(std::istreambuf_iterator<char>(written), {})),
              "dog from before\n1\ta.txt\t1\t1\n");

    // Written elsewhere, the same tree gives no notice and every row.
    TempTree elsewhere;
    elsewhere.add("rows.txt", "");
    const int other = ::open(elsewhere.path("rows.txt").c_str(), O_WRONLY);
    ASSERT_GE(other, 0);
    const Result all = cli({"--subdirs", tree.root(), "*.txt", "dog"}, other);
    ::close(other);
    EXPECT_EQ(all.err, "");
    std::ifstream rowsFile(elsewhere.path("rows.txt"), std::ios::binary);
    EXPECT_EQ(rows(std::string(std::istreambuf_iterator<char>(rowsFile), {})),
              "1\ta.txt\t1\t1\n2\tout.txt\t1\t1\n3\tsub/link.txt\t1\t1\n");
}
