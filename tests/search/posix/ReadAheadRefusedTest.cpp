// The run with workers reading ahead where the system refuses what they ask for: descriptors
// (a forked child with a low RLIMIT_NOFILE) and threads (a seam that makes their starts
// fail). However little it is given, it gives the rows, the statuses and the error of the
// run on one thread under the same bounds; and however deep the tree, it holds no descriptor
// and no path per level.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "search/EInOutError.h"
#include "search/FakeHost.h"
#include "search/Search.h"
#include "search/WorkerThreads.h"
#include "support/TempTree.h"

using trawlet::search::EInOutError;
using trawlet::search::RunOptions;
using trawlet::search::runSearch;
using trawlet::testing::FakeHost;
using trawlet::testing::TempTree;

namespace {

// The whole outcome of a run: its rows, its statuses, and the error that ended it.
std::string outcome(const std::string& root, unsigned threads, std::uint64_t pieceSize = 0) {
    FakeHost host;
    host.text = "dog";
    host.subfoldersOn = true;
    host.root = root;
    std::string failure;
    try {
        runSearch(host, root, "*.*", RunOptions{.threads = threads, .pieceSize = pieceSize});
    } catch (const EInOutError& error) {
        failure = "failed: " + trawlet::testing::relativeTo(root, error.file()) + ": " +
                  error.what() + "\n";
    }
    return host.rows + failure + host.statusText();
}

// Runs `body` in a forked child whose descriptors are bounded by `limit`, and gives back
// what it returned; a child that did not end well fails the test.
std::string withDescriptorLimit(rlim_t limit, const std::function<std::string()>& body) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) throw std::runtime_error("no pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        std::string text;
        const rlimit bound{limit, limit};
        if (::setrlimit(RLIMIT_NOFILE, &bound) != 0) {
            text = "setrlimit failed";
        } else {
            try {
                text = body();
            } catch (const std::exception& e) {
                text = std::string("threw: ") + e.what();
            }
        }
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t put = ::write(pipeFds[1], text.data() + at, text.size() - at);
            if (put <= 0) ::_exit(3);
            at += static_cast<std::size_t>(put);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[65536];
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return text;
}

// A chain of `depth` folders named `name`, one file holding "dog" in each, made and removed
// relative to each folder's parent: its paths are far longer than any path the system takes.
class Chain {
public:
    Chain(const std::string& root, int depth, const std::string& name)
        : m_root(root), m_depth(depth), m_name(name) {
        int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; i < depth && fd >= 0; ++i) {
            ::mkdirat(fd, name.c_str(), 0755);
            const int below = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = below;
            const int file = ::openat(fd, "f.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (file >= 0) {
                [[maybe_unused]] const ssize_t put = ::write(file, "dog\n", 4);
                ::close(file);
            }
        }
        if (fd < 0) throw std::runtime_error("cannot make the chain");
        ::close(fd);
    }
    ~Chain() {
        int fd = ::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int depth = 0;
        for (; depth < m_depth && fd >= 0; ++depth) {
            const int below = ::openat(fd, m_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (below < 0) break;
            ::close(fd);
            fd = below;
        }
        for (; depth > 0 && fd >= 0; --depth) {
            ::unlinkat(fd, "f.txt", 0);
            const int above = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = above;
            if (fd >= 0) ::unlinkat(fd, m_name.c_str(), AT_REMOVEDIR);
        }
        if (fd >= 0) ::close(fd);
    }
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;

private:
    std::string m_root;
    int m_depth;
    std::string m_name;
};

// A host that checks each row of a chain's walk as it comes, keeping nothing of its paths.
class ChainHost : public FakeHost {
public:
    ChainHost(std::string root, std::string name) : m_root(std::move(root)), m_name(name + "/") {}
    bool append(const trawlet::search::Hit& hit) override {
        ++count;
        // Row k names the file k folders down.
        const std::size_t expected = m_root.size() + 1 + m_name.size() * count + 5;
        if (hit.file.size() != expected || !hit.file.starts_with(m_root) ||
            !hit.file.ends_with("/f.txt") || hit.line.value() != 1 || hit.position.value() != 1)
            ++wrong;
        return true;
    }
    void setStatus(std::string_view) override {}
    std::int64_t count = 0;
    std::int64_t wrong = 0;

private:
    std::string m_root;
    std::string m_name;
};

long peakKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

TEST(ReadAheadRefused, SameAsOneThreadAtEveryDescriptorLimit) {
    const struct {
        const char* name;
        std::function<void(TempTree&)> build;
    } kTrees[] = {
        {"sixty folders of two files",
         [](TempTree& t) {
             for (int i = 0; i < 60; ++i)
                 t.add("d" + std::to_string(i) + "/a.txt", "dog\n")
                     .add("d" + std::to_string(i) + "/b.txt", "a dog\n");
         }},
        {"a thousand folders of three files",
         [](TempTree& t) {
             for (int i = 0; i < 1000; ++i)
                 for (const char* f : {"/a", "/b", "/c"})
                     t.add("d" + std::to_string(i) + f, "dog\n");
         }},
        {"a chain of four hundred folders",
         [](TempTree& t) {
             std::string path;
             for (int i = 0; i < 400; ++i) {
                 path += "c/";
                 t.add(path + "f.txt", "dog\n");
             }
         }},
        {"deep and wide",
         [](TempTree& t) {
             for (int a = 0; a < 8; ++a)
                 for (int b = 0; b < 8; ++b)
                     for (int c = 0; c < 6; ++c)
                         t.add(std::to_string(a) + "/" + std::to_string(b) + "/" +
                                   std::to_string(c) + "/x.txt",
                               "dog\n")
                             .add(std::to_string(a) + "/" + std::to_string(b) + "/y.txt", "dog\n");
         }},
    };
    const unsigned kReaders[] = {2, 4, 15, 64};
    for (const auto& tree : kTrees) {
        TempTree t;
        tree.build(t);
        const std::string unbounded = outcome(t.root(), 1);
        for (const rlim_t limit : {10, 16, 32, 64, 256}) {
            SCOPED_TRACE(std::string(tree.name) + ", RLIMIT_NOFILE " + std::to_string(limit));
            const std::string all = withDescriptorLimit(limit, [&] {
                std::string texts = outcome(t.root(), 1);
                for (const unsigned readers : kReaders) texts += '\0' + outcome(t.root(), readers);
                return texts;
            });
            std::vector<std::string> texts;
            for (std::size_t from = 0, to;; from = to + 1) {
                to = all.find('\0', from);
                texts.push_back(all.substr(from, to == std::string::npos ? to : to - from));
                if (to == std::string::npos) break;
            }
            ASSERT_EQ(texts.size(), std::size(kReaders) + 1) << all.substr(0, 200);
            // From 16 on, one thread has room for all it needs.
            if (limit >= 16) {
                EXPECT_EQ(texts[0], unbounded);
            }
            for (std::size_t i = 0; i < std::size(kReaders); ++i) {
                SCOPED_TRACE("readers " + std::to_string(kReaders[i]));
                EXPECT_EQ(texts[i + 1], texts[0]);
            }
        }
    }
}

TEST(ReadAheadRefused, AChainOfTwelveThousandFoldersGivesEveryRowInSmallMemory) {
    TempTree t;
    constexpr int kDepth = 12000;
    const Chain chain(t.root(), kDepth, "dd");
    const std::string result = withDescriptorLimit(64, [&] {
        ChainHost host(t.root(), "dd");
        host.text = "dog";
        host.subfoldersOn = true;
        const long before = peakKiB();
        runSearch(host, t.root(), "*.*", RunOptions{.threads = 0});
        std::string text =
            std::to_string(host.count) + " rows, " + std::to_string(host.wrong) + " wrong";
        // Each path is 36 KB at the bottom: one kept per level would take over a gigabyte.
        // (A sanitizer's own bookkeeping grows with what the run touches.)
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        if (const long grown = peakKiB() - before; grown > 64 * 1024)
            text += ", grew " + std::to_string(grown) + " KiB";
#else
        (void)before;
#endif
        return text;
    });
    EXPECT_EQ(result, std::to_string(kDepth) + " rows, 0 wrong");
}

TEST(ReadAheadRefused, SameAsOneThreadWhateverThreadsCannotBeStarted) {
    TempTree t;
    for (int i = 0; i < 40; ++i)
        t.add("d" + std::to_string(i % 7) + "/" + std::to_string(i) + ".txt", "dog\nhotdog\n");
    // Large enough to be scanned in pieces by the readers there are.
    std::string big;
    for (int i = 0; i < 4000; ++i) big += i % 3 ? "a dog runs\n" : "cat\n";
    t.add("d3/big.txt", big).add("d5/deeper/e.txt", "dog\n");
    const std::string expected = outcome(t.root(), 1);
    // Six readers start first, then the walker (the seventh), then its listing threads.
    const struct {
        const char* name;
        std::function<bool(int start)> allowed;
    } kRefusals[] = {
        {"none at all", [](int) { return false; }},
        {"the walker only", [](int start) { return start == 7; }},
        {"one reader and the walker", [](int start) { return start == 1 || start == 7; }},
        {"the readers only", [](int start) { return start <= 6; }},
        {"no listing thread", [](int start) { return start <= 7; }},
        {"every other one", [](int start) { return start % 2 == 1; }},
        {"all", [](int) { return true; }},
    };
    for (const auto& refusal : kRefusals) {
        SCOPED_TRACE(refusal.name);
        int starts = 0;
        trawlet::search::setWorkerStarts([&] { return refusal.allowed(++starts); });
        FakeHost host;
        host.text = "dog";
        host.subfoldersOn = true;
        host.root = t.root();
        runSearch(host, t.root(), "*.*", RunOptions{.threads = 6, .pieceSize = 4096, .listers = 2});
        trawlet::search::setWorkerStarts(nullptr);
        EXPECT_EQ(host.rows + host.statusText(), expected);
        EXPECT_GT(starts, 0);
    }
}
