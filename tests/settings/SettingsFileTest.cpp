// The settings file on disk: files of any size, through loadRecent and saveRecent as the
// window calls them. Links and locks: posix/LinksAndLocksTest.cpp, windows/SafeFileTest.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "HeapPeak.h"
#include "SettingsSupport.h"
#include "settings/RecentSettings.h"
#include "support/TempTree.h"

namespace trawlet::settings {
namespace {

using namespace trawlet::settings::fixture;
using trawlet::testing::HeapPeak;
using trawlet::testing::TempTree;
using Items = std::vector<std::string>;
using Put = std::function<void(std::string_view)>;

// A settings file far larger than any the program writes: foreign lines around a [recent]
// section in the middle, one line of many megabytes before it and a foreign key of some
// megabytes inside it. Given out in pieces, so that the test itself never holds it whole.
void bigFile(const std::string& section, const Put& put) {
    const auto lines = [&](const char* prefix) {
        std::string chunk;
        for (int i = 0; i < 120000; ++i) {
            chunk.append(prefix).append(std::to_string(i)).append(" = \"kept\" [as] is\r\n");
            if (chunk.size() >= (1u << 20)) {
                put(chunk);
                chunk.clear();
            }
        }
        put(chunk);
    };
    lines("; before ");
    put("[other]\r\nlong=");
    const std::string run(1u << 20, 'x');
    for (int i = 0; i < 16; ++i) put(run);
    put("\r\n");
    put(section);
    put("[after]\r\n");
    lines("after ");
}

void writeBigFile(const std::string& path, const std::string& section) {
    std::ofstream out(path, std::ios::binary);
    bigFile(section, [&](std::string_view piece) {
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    });
    ASSERT_TRUE(out.good());
}

bool holdsBigFile(const std::string& path, const std::string& section) {
    std::ifstream in(path, std::ios::binary);
    bool same = true;
    std::string got;
    bigFile(section, [&](std::string_view piece) {
        if (!same) return;
        got.resize(piece.size());
        in.read(got.data(), static_cast<std::streamsize>(piece.size()));
        same = static_cast<std::size_t>(in.gcount()) == piece.size() && got == piece;
    });
    return same && in.peek() == std::ifstream::traits_type::eof();
}

TEST(SettingsFile, AFileOfAnySizeIsReadAndSavedInLittleMemory) {
    TempTree tree;
    const std::string path = tree.path("recent.ini");
    const std::string foreignKey = "big=" + std::string(4u << 20, 'v') + "\r\n";
    const std::string before = "[recent]\r\npath=/old\r\n" + foreignKey + "subdir=1\r\n\r\n";
    writeBigFile(path, before);
    ASSERT_GT(std::filesystem::file_size(trawlet::testing::fsPath(path)), 24u << 20);

    // Far less than the file, its long line or the foreign key: the memory does not grow
    // with any of them.
    constexpr std::size_t kBound = 1u << 20;
    {
        HeapPeak heap;
        const RecentState loaded = loadRecent(path);
        EXPECT_LT(heap.growth(), kBound);
        EXPECT_EQ(loaded.path, "/old");
        EXPECT_TRUE(loaded.subdir);
    }
    {
        HeapPeak heap;
        saveRecent(path, kSample);
        EXPECT_LT(heap.growth(), kBound);
    }
    // Every foreign line as it was, byte for byte; the keys in the section where they go.
    const std::string after =
        "[recent]\r\npath=/home/jana/Poznámky\r\n" + foreignKey +
        "subdir=1\r\nmask=*.*,*.txt\r\ntext=alpha,\"beta gamma\",,\"řekl \"\"ne\"\", pak\"\r\n"
        "casesenitive=0\r\nword=1\r\nencoding=0\r\n\r\n";
    EXPECT_TRUE(holdsBigFile(path, after));
    EXPECT_EQ(loadRecent(path), kSample);
    EXPECT_EQ(names(tree.root()), (Items{"recent.ini", "recent.ini.lock"}));
}

// A save killed between making its temporary file and the rename leaves that file, of any
// size; the next save removes it, and only what a save of this very file could have left.
TEST(SettingsFile, ASaveRemovesWhatKilledSavesLeftAndNothingElse) {
    const std::string hex = "0123456789abcdef0123456789abcdef";
    TempTree tree;
    const std::string path = tree.path("recent.ini");
    tree.add("recent.ini", "[recent]\r\npath=/old\r\n")
        .add("recent.ini.tmp-" + hex, "[recent]\r\npath=/half")
        .add("recent.ini.tmp-ffffffffffffffff0000000000000000", "")
        .add("victim", "precious\n");
    const Items lookAlikes = {
        "other.ini.tmp-" + hex,                             // another file's
        "recent.ini.tmp",                                   // no suffix
        "recent.ini.tmp-" + hex.substr(1),                  // a digit short
        "recent.ini.tmp-" + hex + "0",                      // a digit more
        "recent.ini.tmp-FEDCBA9876543210FEDCBA9876543210",  // capitals
        "recent.ini.tmp-" + hex + ".bak",
        "recent.ini.tmp-0123456789abcdef0123456789abcdeg",
        "recent.ini~tmp-" + hex,
    };
    for (const auto& name : lookAlikes) tree.add(name, "mine\n");
    // Of the pattern, but no file: a folder (and a leftover inside it, which is not in the
    // settings folder), and where the system has them a link and a FIFO.
    tree.add("recent.ini.tmp-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/recent.ini.tmp-" + hex, "");
    Items kept = lookAlikes;
    kept.push_back("recent.ini.tmp-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    if (trawlet::testing::withoutSymbolicLinks().empty()) {
        const std::string link = "recent.ini.tmp-bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
        std::filesystem::create_symlink(trawlet::testing::fsPath(tree.path("victim")),
                                        trawlet::testing::fsPath(tree.path(link)));
        kept.push_back(link);
    }
    if (trawlet::testing::withoutFifos().empty()) {
        const std::string fifo = "recent.ini.tmp-cccccccccccccccccccccccccccccccc";
        ASSERT_TRUE(trawlet::testing::makeFifo(tree.path(fifo)));
        kept.push_back(fifo);
    }
    kept.insert(kept.end(), {"recent.ini", "recent.ini.lock", "victim"});
    std::sort(kept.begin(), kept.end());

    saveRecent(path, kSample);
    EXPECT_EQ(slurp(path), kSampleText);
    EXPECT_EQ(names(tree.root()), kept);
    for (const auto& name : lookAlikes) EXPECT_EQ(slurp(tree.path(name)), "mine\n") << name;
    EXPECT_EQ(slurp(tree.path("victim")), "precious\n");
    EXPECT_EQ(names(tree.path("recent.ini.tmp-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa")),
              (Items{"recent.ini.tmp-" + hex}));
}

}  // namespace
}  // namespace trawlet::settings
