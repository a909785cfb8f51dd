// trawlet-cli on Windows: rows end in LF alone whatever the stream, arguments and names
// outside every ANSI code page arrive and leave as they are, and `/` typed in FOLDER or MASK
// is a separator.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "search/CliRun.h"
#include "support/TempTree.h"

using trawlet::testing::TempTree;
using namespace trawlet::testing::cli;

namespace {

bool hasCarriageReturn(const std::string& text) {
    return std::find(text.begin(), text.end(), '\r') != text.end();
}

TEST(CliOnWindows, RowsAndMessagesEndInLfAlone) {
    TempTree tree;
    tree.add("a.txt", "dog\r\nthe dog\r\n");
    for (const char* format : {"--format=table", "--format=grep"}) {
        SCOPED_TRACE(format);
        const Result r = cli({format, tree.root(), "*.*", "dog"});
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(hasCarriageReturn(r.out)) << r.out;
    }
    EXPECT_EQ(below(tree.root(), cli({"--format=grep", tree.root(), "*.*", "dog"}).out),
              "a.txt:1:1:dog\na.txt:2:5:the dog\n");
    const Result help = cli({"--help"});
    EXPECT_FALSE(hasCarriageReturn(help.out));
    // Messages to a file or a pipe are UTF-8 bytes; to a console they would be UTF-16.
    const Result refused = cli({tree.root(), "*.*", ""});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "trawlet-cli: Mus\u00EDte zadat text kter\u00FD chcete hledat...\n");
}

TEST(CliOnWindows, NamesAndArgumentsOutsideEveryAnsiCodePage) {
    const std::string folder = "\u017Elu\u0165ou\u010Dk\u00FD \u043A\u043E\u0442";
    const std::string file = "\U0001F600.txt";
    TempTree tree;
    tree.add(folder + "/" + file, "\u0159ekl pes\n");
    const Result r = cli({tree.path(folder), "*.txt", "\u0158EKL"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(below(tree.root(), r.out), "1\t" + folder + "/" + file + "\t1\t1\n");
}

TEST(CliOnWindows, SlashesInTheFolderAndTheMask) {
    TempTree tree;
    tree.add("logs/a.log", "dog\n").add("logs/b.txt", "dog\n").add("a.log", "dog\n");
    std::string root = tree.root();
    std::replace(root.begin(), root.end(), '\\', '/');
    // The mask's folder part lists logs at the top, which names the top's own a.log.
    const Result r = cli({"-r", root, "logs/*.log", "dog"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(below(tree.root(), r.out), "1\ta.log\t1\t1\n2\tlogs/a.log\t1\t1\n");
    // A missing component typed after a slash is refused, as typed.
    const Result missing = cli({root + "/logs/none", "*.log", "dog"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "trawlet-cli: " + root + "/logs/none: No such folder\n");
}

}  // namespace
