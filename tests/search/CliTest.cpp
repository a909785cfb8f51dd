// trawlet-cli run as a child process: its rows, messages, exit status and peak memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FailingMount.h"
#include "search/CliRun.h"
#include "support/System.h"
#include "support/TempTree.h"

using namespace std::string_literals;
using trawlet::testing::FailingMount;
using trawlet::testing::fsPath;
using trawlet::testing::ProgramOutput;
using trawlet::testing::TempTree;
using namespace trawlet::testing::cli;

namespace {

// grep's colours as the tool writes them.
std::string paint(const char* sgr, const std::string& bytes) {
    // The sequence is the colour, an erase to the end of the line, the bytes, a reset and another
    // erase, so paint("32", "2") is ESC[32m ESC[K 2 ESC[m ESC[K. The comparisons are byte for
    // byte, so a missing erase fails a test as surely as a wrong colour.
    return std::string("\33[") + sgr + "m\33[K" + bytes + "\33[m\33[K";
}
std::string path(const std::string& p) { return paint("35", p); }
std::string num(const std::string& n) { return paint("32", n); }
std::string hit(const std::string& h) { return paint("01;31", h); }
// The colour of the grep format's colons only: the expected rows keep the table's tabs and the NUL
// of -0 outside any colour.
const std::string kSep = paint("36", ":");

// Each test gets its own fixture object and with it a fresh tree, so files added by one test never
// show up in the rows of another.
class Cli : public ::testing::Test {
protected:
    // The tool prints full paths under a root that differs from run to run. Cutting the root off
    // leaves text that can be compared with constants, and messages on stderr go through it too.
    std::string rows(std::string text) { return below(tree.root(), text); }
    TempTree tree;
};

}  // namespace

TEST_F(Cli, ArgumentsToStatusRowsAndMessages) {
    // The default search must leave out sub/b.txt, which only -r reaches. The two files in enc
    // have no "dog", so they stay out of the -r rows as well. With -E positions count the bytes of
    // the decoded UTF-8 text: in w.txt the last letter is byte 5 of the file but is expected at 7,
    // because the two accented letters before it take two bytes each.
    tree.add("a.txt", "Dog\nthe dog runs\n-r flag\n").add("sub/b.txt", "hotdogs\n");
    // "kůň ž" in Windows-1250, and "xx kůň" in UTF-16LE.
    tree.add("enc/w.txt", "k\xF9\xF2 \x9E\n")
        .add("enc/u.txt", "\xFF\xFEx\0x\0 \0k\0\x6F\x01\x48\x01\n\0"s);
    const std::string root = tree.root();
    // Folder arguments are built with the system's own separator, as a user would type them, while
    // the expected texts use `/`, which rows() puts in its place.
    const std::string sep(1, trawlet::platform::kPathSeparator);
    const std::string kDefault = "1\ta.txt\t1\t1\n2\ta.txt\t2\t5\n";
    // The running number goes on across files, so the hit in "hotdogs" (position 4) is row 3.
    const std::string kSubdirs = kDefault + "3\tsub/b.txt\t1\t4\n";
    // Ends the messages about a wrong command line. The refusals of a folder or of an empty text
    // come without it.
    const std::string kHelp = " (see trawlet-cli --help)\n";
    // Expected also when folder and text are both empty, which pins the order of the two checks:
    // the folder comes first.
    const std::string kRefusedFolder = "trawlet-cli: Musíte nastavit adresář...\n";
    // clang-format off
    const struct {
        const char* name;
        std::vector<std::string> args;
        // 0 when there are rows, or the version was asked for, 1 when nothing was found, 2 when
        // the run was refused.
        int status;
        // A std::string rather than a C string because rows of -0 contain a NUL; their literals
        // need the s suffix or they would end there. They are also split after \0, since a digit
        // right behind it would be read as part of the octal escape.
        std::string out;
        std::string err;
    } kCases[] = {
        {"defaults", {root, "*.*", "dog"}, 0, kDefault, ""},
        {"no row", {root, "*.*", "cat"}, 1, "", ""},
        {"-r", {"-r", root, "*.*", "dog"}, 0, kSubdirs, ""},
        {"--subdirs", {"--subdirs", root, "*.*", "dog"}, 0, kSubdirs, ""},
        {"an unambiguous abbreviation", {"--sub", root, "*.*", "dog"}, 0, kSubdirs, ""},
        {"-s", {"-s", root, "*.*", "Dog"}, 0, "1\ta.txt\t1\t1\n", ""},
        {"--case-sensitive", {"--case-sensitive", root, "*.*", "dog"}, 0,
         "1\ta.txt\t2\t5\n", ""},
        {"-w", {"-w", root, "*.*", "dog"}, 0, "1\ta.txt\t2\t4\n", ""},
        {"clustered -rsw", {"-rsw", root, "*.*", "hotdogs"}, 1, "", ""},
        {"clustered -rs", {"-rs", root, "*.*", "hotdogs"}, 0, "1\tsub/b.txt\t1\t1\n", ""},
        {"options after the operands", {root, "*.*", "dog", "-r"}, 0, kSubdirs, ""},
        {"-- ends the options", {"--", root, "*.*", "-r"}, 0, "1\ta.txt\t3\t1\n", ""},
        {"-j4", {"-j4", root, "*.*", "dog"}, 0, kDefault, ""},
        {"-j 4", {"-j", "4", root, "*.*", "dog"}, 0, kDefault, ""},
        {"-rj1", {"-rj1", root, "*.*", "dog"}, 0, kSubdirs, ""},
        {"--threads=1", {"--threads=1", root, "*.*", "dog"}, 0, kDefault, ""},
        {"--threads 64", {"--threads", "64", root, "*.*", "dog"}, 0, kDefault, ""},
        {"--format=table", {"--format=table", root, "*.*", "dog"}, 0, kDefault, ""},
        {"--format=grep", {"--format=grep", root, "*.*", "dog"}, 0,
         "a.txt:1:1:Dog\na.txt:2:5:the dog runs\n", ""},
        {"--format grep", {"--format", "grep", "-w", root, "*.*", "dog"}, 0,
         "a.txt:2:4:the dog runs\n", ""},
        {"-0", {"-0", root, "*.*", "dog"}, 0,
         "1\ta.txt\0" "1\t1\n2\ta.txt\0" "2\t5\n"s, ""},
        {"--null, grep", {"--null", "--format=grep", root, "*.*", "runs"}, 0,
         "a.txt\0" "2:9:the dog runs\n"s, ""},
        {"--color=never", {"--color=never", root, "*.*", "dog"}, 0, kDefault, ""},
        {"--color alone is auto: no terminal", {"--color", root, "*.*", "dog"}, 0, kDefault,
         ""},
        {"--color=always, table", {"--color=always", root, "*.*", "runs"}, 0,
         num("1") + "\t" + path("a.txt") + "\t" + num("2") + "\t" + num("9") + "\n", ""},
        {"--colour=always, grep, whole word",
         {"--colour=always", "--format=grep", "-w", root, "*.*", "DOG"}, 0,
         path("a.txt") + kSep + num("2") + kSep + num("4") + kSep + "the " + hit("dog") +
             " runs\n",
         ""},
        {"--color=always, grep, the NUL stays plain",
         {"--color=always", "--format=grep", "-0", root, "*.*", "flag"}, 0,
         path("a.txt") + std::string(1, '\0') + num("3") + kSep + num("4") + kSep + "-r " +
             hit("flag") + "\n",
         ""},
        {"a missing folder is refused, not its parent searched",
         {root + sep + "missing" + sep + "deeper", "*.*", "runs"}, 2, "",
         "trawlet-cli: missing/deeper: No such folder\n"},
        {"a missing last component", {root + sep + "sub" + sep + "none", "*.*", "dog"}, 2, "",
         "trawlet-cli: sub/none: No such folder\n"},
        {"a file is no folder", {root + sep + "a.txt", "*.*", "dog"}, 2, "",
         "trawlet-cli: a.txt: Not a folder\n"},
        {"letter case is corrected, not refused", {"-r", root + sep + "SUB", "*.*", "dog"}, 0,
         "1\tsub/b.txt\t1\t4\n", ""},
        {"a folder with a trailing separator is no missing one", {root + sep, "*.*", "runs"},
         0, "1\ta.txt\t2\t9\n", ""},
        {"--version", {"--version"}, 0, "trawlet-cli " TRAWLET_VERSION "\n", ""},
        {"-V", {"-V", root}, 0, "trawlet-cli " TRAWLET_VERSION "\n", ""},
        {"empty folder", {"", "*.*", "dog"}, 2, "", kRefusedFolder},
        {"empty folder before empty text", {"", "*.*", ""}, 2, "", kRefusedFolder},
        {"empty text", {root, "*.*", ""}, 2, "",
         "trawlet-cli: Musíte zadat text který chcete hledat...\n"},
        {"unknown option", {"--fast", root, "*.*", "dog"}, 2, "",
         "trawlet-cli: unknown or ambiguous option '--fast'" + kHelp},
        {"ambiguous option", {"--c", root, "*.*", "dog"}, 2, "",
         "trawlet-cli: unknown or ambiguous option '--c'" + kHelp},
        {"unknown short option in a cluster", {"-rxw", root, "*.*", "dog"}, 2, "",
         "trawlet-cli: unknown option '-x'" + kHelp},
        {"a value for an option without one", {"--subdirs=yes", root, "*.*", "dog"}, 2, "",
         "trawlet-cli: option '--subdirs=yes' takes no value" + kHelp},
        {"-j0", {"-j0", root, "*.*", "dog"}, 2, "",
         "trawlet-cli: -j/--threads: '0' is not a whole number of at least 1" + kHelp},
        {"-j -1", {"-j", "-1", root, "*.*", "dog"}, 2, "",
         "trawlet-cli: -j/--threads: '-1' is not a whole number of at least 1" + kHelp},
        {"--threads=4x", {"--threads=4x", root, "*.*", "dog"}, 2, "",
         "trawlet-cli: -j/--threads: '4x' is not a whole number of at least 1" + kHelp},
        {"--threads beyond any count", {"--threads=99999999999", root, "*.*", "dog"}, 2, "",
         "trawlet-cli: -j/--threads: '99999999999' is too many: at most 64" + kHelp},
        {"-j one more than the most", {"-j", "65", root, "*.*", "dog"}, 2, "",
         "trawlet-cli: -j/--threads: '65' is too many: at most 64" + kHelp},
        {"-j without its value", {root, "*.*", "dog", "-j"}, 2, "",
         "trawlet-cli: -j/--threads needs a value" + kHelp},
        {"-E decodes, grep shows the decoded line", {"-rE", "--format=grep", root, "*.*",
         "K\xC5\xAE\xC5\x87"}, 0,
         "enc/u.txt:1:4:xx k\xC5\xAF\xC5\x88\nenc/w.txt:1:1:k\xC5\xAF\xC5\x88 \xC5\xBE\n", ""},
        {"without -E the raw bytes", {"-r", root, "*.*", "k\xC5\xAF\xC5\x88"}, 1, "", ""},
        {"--encoding, Windows-1250 by default", {"-r", "--encoding", root, "*.*", "\xC5\xBE"},
         0, "1\tenc/w.txt\t1\t7\n", ""},
        {"--code-page=iso-8859-2", {"-rE", "--code-page=iso-8859-2", root, "*.*", "\xC5\xBE"},
         1, "", ""},
        {"--code-page windows-1250", {"-rE", "--code-page", "windows-1250", root, "*.*",
         "\xC5\xBE"}, 0, "1\tenc/w.txt\t1\t7\n", ""},
        {"--code-page=latin2", {"-E", "--code-page=latin2", root, "*.*", "dog"}, 2, "",
         "trawlet-cli: --code-page: 'latin2' is neither windows-1250 nor iso-8859-2" + kHelp},
        {"--format=xml", {"--format=xml", root, "*.*", "dog"}, 2, "",
         "trawlet-cli: --format: 'xml' is neither table nor grep" + kHelp},
        {"--color=sometimes", {"--color=sometimes", root, "*.*", "dog"}, 2, "",
         "trawlet-cli: --color: 'sometimes' is none of never, always and auto" + kHelp},
        {"too few arguments", {root, "dog"}, 2, "",
         "trawlet-cli: expected FOLDER MASK TEXT, got 2 arguments" + kHelp},
        {"too many arguments", {root, "*.*", "a", "b"}, 2, "",
         "trawlet-cli: expected FOLDER MASK TEXT, got 4 arguments" + kHelp},
        {"a text like an option needs --", {root, "*.*", "-r"}, 2, "",
         "trawlet-cli: expected FOLDER MASK TEXT, got 2 arguments" + kHelp},
    };
    // clang-format on
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The default Start captures stdout and leaves TERM unset, which is why --color without a
        // value gives plain rows here. cli() also takes POSIXLY_CORRECT away, or the case with -r
        // after the operands could stop reading options at the folder.
        const Result r = cli(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(rows(r.out), c.out);
        // Messages are compared in full, so an unexpected extra line on stderr fails the case even
        // when rows and status are right.
        EXPECT_EQ(rows(r.err), c.err);
    }
}

// The mask's folder part matters for the top folder only: the names are listed in that part, then
// looked for in the top itself. Below the top the last component alone picks the files. So with
// "none/a.txt" the top gives nothing, but sub and deeper still give their a.txt.
TEST_F(Cli, AMaskWithAFolderPartListsThereAndSearchesTheFoldersWalked) {
    tree.add("top/a.txt", "dog\n")
        .add("top/b.txt", "dog\n")
        .add("top/sub/a.txt", "dog\n")
        .add("top/sub/c.txt", "dog\n")
        .add("top/sub/d.txt", "dog\n")
        .add("top/sub/deeper/a.txt", "dog\n")
        .add("top/sub/deeper/c.txt", "dog\n")
        .addFolder("top/d.txt");
    const std::string top = tree.path("top");
    // These rows lack the running number, because the same file comes at a different place in
    // different cases; each case puts the number in front.
    const std::string kA = "top/a.txt\t1\t1\n";
    const std::string kSubA = "top/sub/a.txt\t1\t1\n";
    const std::string kSubC = "top/sub/c.txt\t1\t1\n";
    const std::string kDeeperA = "top/sub/deeper/a.txt\t1\t1\n";
    const std::string kDeeperC = "top/sub/deeper/c.txt\t1\t1\n";
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string rows;
    } kCases[] = {
        {"each file once, the top's own first",
         {"-r", top, "sub/a.txt", "dog"},
         "1\t" + kA + "2\t" + kSubA + "3\t" + kDeeperA},
        {"without sub-folders, the top's own only", {top, "sub/a.txt", "dog"}, "1\t" + kA},
        {"names the top lacks or has as a folder are passed over",
         {"-r", top, "sub/*.txt", "dog"},
         "1\t" + kA + "2\t" + kSubA + "3\t" + kSubC + "4\ttop/sub/d.txt\t1\t1\n5\t" + kDeeperA +
             "6\t" + kDeeperC},
        {"two folders down",
         {"-r", top, "sub/deeper/c.txt", "dog"},
         "1\t" + kSubC + "2\t" + kDeeperC},
        {"a folder part that is not there",
         {"-r", top, "none/a.txt", "dog"},
         "1\t" + kSubA + "2\t" + kDeeperA},
        {"no folder part",
         {"-r", top, "a.txt", "dog"},
         "1\t" + kA + "2\t" + kSubA + "3\t" + kDeeperA},
    };
    for (const auto& c : kCases) {
        // One thread and four must give the same rows in the same order, with the same running
        // numbers.
        for (const char* threads : {"1", "4"}) {
            SCOPED_TRACE(std::string(c.name) + ", -j " + threads);
            std::vector<std::string> args = {"-j", threads};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const Result r = cli(args);
            EXPECT_EQ(rows(r.out), c.rows);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, 0);
        }
    }
}

TEST_F(Cli, HelpNamesEveryOptionAndTheExitStatuses) {
    const Result help = cli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    // rfind with start 0 can match only at the very beginning, so this checks that the help starts
    // with the usage line, not merely that it contains it.
    EXPECT_EQ(help.out.rfind("Usage: trawlet-cli [OPTION]... FOLDER MASK TEXT\n", 0), 0u);
    for (const char* option :
         {"-r, --subdirs", "-s, --case-sensitive", "-w, --whole-word", "-E, --encoding",
          "--code-page=CP", "-j, --threads N", "--format=F", "-0, --null", "--color[=WHEN]",
          "-h, --help", "-V, --version", "--  "}) {
        // The entry for the bare "--" is looked for with two blanks behind it, as "--" alone would
        // be found in any long option.
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    EXPECT_NE(help.out.find("Exit status: 0 when"), std::string::npos);
    EXPECT_EQ(cli({"-h"}).out, help.out);
}

TEST_F(Cli, GrepFormatGivesTheHitLineAsTheLineReaderCutsIt) {
    // CR LF and a lone CR, a hit far beyond the 4096 bytes kept, one across their end, and
    // lines longer than the read blocks are.
    const std::string longLine = std::string(300000, 'x') + " dog";
    // Line by line: "the dog"; "hotdog", as the lone CR is dropped and ends no line; the hit
    // behind 300000 x and a blank, so at 300002; the hit at 4095, two of whose bytes fit into the
    // 4096 kept; and a hit at the start of a line cut after 4092 z.
    tree.add("f.txt", "the dog\r\nhot\rdog\r\n" + longLine + "\r\n" + std::string(4094, 'y') +
                          "dog and more\r\n" + "dog " + std::string(300000, 'z') + "\n");
    // 4094 + 2 = 4096 bytes: the cut falls inside the hit, between "do" and "g".
    const std::string kept = std::string(4094, 'y') + "do";
    const Result plain = cli({"--format=grep", tree.root(), "f.txt", "dog"});
    EXPECT_EQ(plain.status, 0);
    const auto plainRow = [](const char* line, const char* pos, const std::string& text) {
        return std::string("f.txt:") + line + ":" + pos + ":" + text + "\n";
    };
    EXPECT_EQ(rows(plain.out), plainRow("1", "5", "the dog") + plainRow("2", "4", "hotdog") +
                                   plainRow("3", "300002", longLine.substr(0, 4096)) +
                                   plainRow("4", "4095", kept) +
                                   plainRow("5", "1", "dog " + std::string(4092, 'z')));
    // Coloured, the hit is what of it lies in the bytes kept, and the plain text around it.
    const Result colored = cli({"--format=grep", "--color=always", tree.root(), "f.txt", "dog"});
    // Row 3 gets no coloured hit, since its hit starts at 300002, far behind the bytes kept. In
    // row 4 only "do" is coloured, and the closing sequence still follows it.
    const auto row = [](const char* line, const char* pos, const std::string& text) {
        return path("f.txt") + kSep + num(line) + kSep + num(pos) + kSep + text + "\n";
    };
    EXPECT_EQ(rows(colored.out), row("1", "5", "the " + hit("dog")) +
                                     row("2", "4", "hot" + hit("dog")) +
                                     row("3", "300002", longLine.substr(0, 4096)) +
                                     row("4", "4095", std::string(4094, 'y') + hit("do")) +
                                     row("5", "1", hit("dog") + " " + std::string(4092, 'z')));
}

TEST_F(Cli, NullAfterThePathLetsAnyNameBeParsed) {
    TRAWLET_SKIP_IF(trawlet::testing::withoutAnyBytesInNames());
    // One name holds a tab, the table's separator, and the other a line feed, which ends a row, so
    // neither format could be split reliably without the NUL.
    tree.add("tab\there.txt", "dog\n").add("line\nfeed.txt", "a dog\n");
    for (const bool table : {true, false}) {
        SCOPED_TRACE(table ? "table" : "grep");
        const Result r = table ? cli({"-0", tree.root(), "*.txt", "dog"})
                               : cli({"-0", "--format=grep", tree.root(), "*.txt", "dog"});
        EXPECT_EQ(r.status, 0);
        // Split each row at its NUL: the name before it, whatever it holds.
        std::vector<std::string> names;
        std::string rest = rows(r.out);
        // The search for the row's LF starts at the NUL, so a line feed inside the name is not
        // taken for the end of the row.
        for (std::size_t nul; (nul = rest.find('\0')) != std::string::npos;) {
            std::string name = rest.substr(0, nul);
            // Only the first tab is cut at, the one after the running number; a tab in the name
            // itself stays.
            if (table) name = name.substr(name.find('\t') + 1);  // after the running number
            names.push_back(name);
            rest.erase(0, rest.find('\n', nul) + 1);
        }
        // Nothing may be left once the last row is taken off, so bytes after the last NUL-marked
        // row would show here.
        EXPECT_EQ(rest, "");
        EXPECT_EQ(names, (std::vector<std::string>{"line\nfeed.txt", "tab\there.txt"}));
    }
    EXPECT_EQ(rows(cli({"-0", "--format=grep", tree.root(), "*.txt", "dog"}).out),
              "line\nfeed.txt\0"
              "1:3:a dog\ntab\there.txt\0"
              "1:1:dog\n"s);
}

TEST_F(Cli, ColourByDefaultOnlyOnATerminalThatIsNotDumb) {
    tree.add("a.txt", "a dog\n");
    const std::string plain = "1\ta.txt\t1\t3\n";
    const std::string coloured =
        num("1") + "\t" + path("a.txt") + "\t" + num("1") + "\t" + num("3") + "\n";
    const struct {
        const char* name;
        bool terminal;
        // Null means that TERM is not set at all, which must count like "dumb" and give no colour.
        const char* term;
        // Null passes no --color option, so that the tool's own default is what is tested.
        const char* option;
        std::string out;
    } kCases[] = {
        {"terminal", true, "xterm", nullptr, coloured},
        {"terminal, --color=auto", true, "xterm", "--color=auto", coloured},
        {"terminal, --color=never", true, "xterm", "--color=never", plain},
        {"dumb terminal", true, "dumb", nullptr, plain},
        {"no TERM", true, nullptr, nullptr, plain},
        {"pipe", false, "xterm", nullptr, plain},
        {"pipe, --color=always", false, nullptr, "--color=always", coloured},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{tree.root(), "*.*", "dog"};
        if (c.option) args.insert(args.begin(), c.option);
        // Only the terminal cases are passed over; the pipe cases after them still run.
        if (c.terminal && !trawlet::testing::withoutOutput(ProgramOutput::Kind::Terminal).empty())
            continue;  // this system has no terminal for a test to read back
        Start start;
        start.term = c.term;
        // cliOnTerminal() builds its own Start from the term, so the one above serves the pipe
        // cases only.
        const Result r = c.terminal ? cliOnTerminal(args, c.term) : cli(args, start);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(rows(r.out), c.out);
    }
}

TEST_F(Cli, AClosedStdoutEndsTheRunAtOnceWithoutAMessage) {
    // Rows enough for several writes, then a file whose read fails: a run that went on after
    // its first failed write would reach it and say so.
    std::string many;
    for (int i = 0; i < 200000; ++i) many += "a dog\n";
    FailingMount fs;
    // The third argument is the offset at which reads of the file start to fail: with 0, b.txt
    // cannot give even its first byte.
    fs.add("a.txt", many).add("b.txt", "dog\n", 0);
    if (const std::string why = fs.mount(); !why.empty()) GTEST_SKIP() << why;
    // By default a write to a pipe without a reader kills the process; with SIGPIPE ignored the
    // write returns an error instead, and the tool has to end the run itself. Both ways must stay
    // silent.
    for (bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE as by default");
        Start start;
        start.output.kind = ProgramOutput::Kind::ClosedPipe;
        start.ignoreSigpipe = ignored;
        const Result r = cli({fs.root(), "*.txt", "dog"}, start);
        EXPECT_EQ(r.err, "");
        // As grep: killed by the signal, or where it is ignored, exit status 2.
        EXPECT_EQ(r.status, ignored ? 2 : trawlet::testing::statusKilledByClosedPipe());
    }
    // Without the closed pipe the same run does reach the failing file.
    const Result reached = cli({fs.root(), "*.txt", "dog"});
    EXPECT_EQ(below(fs.root(), reached.err), "trawlet-cli: b.txt: I/O error 1117.\n");
}

TEST_F(Cli, AFailedWriteOtherThanAClosedPipeIsReported) {
    TRAWLET_SKIP_IF(trawlet::testing::withoutOutput(ProgramOutput::Kind::Full));
    // A single short row: even if it is written only as the run ends, the failure must still reach
    // the message and the status.
    tree.add("a.txt", "dog\n");
    Start start;
    start.output.kind = ProgramOutput::Kind::Full;
    const Result r = cli({tree.root(), "*.*", "dog"}, start);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "trawlet-cli: cannot write the results: No space left on device\n");
}

TEST_F(Cli, UnreadableFileEndsWithItsNameAndTheErrorBoxTextAfterTheRowsBefore) {
    TRAWLET_SKIP_IF(trawlet::testing::withoutPermissionBits());
    // c.txt has a hit too, so its absence from the rows shows that the run ends at b.txt instead
    // of passing over it. The row of a.txt is kept, yet the status is 2.
    tree.add("a.txt", "dog\n").add("b.txt", "dog\n").add("c.txt", "dog\n");
    trawlet::testing::setMode(tree.path("b.txt"), 0);
    const Result r = cli({tree.root(), "*.*", "dog"});
    EXPECT_EQ(rows(r.out), "1\ta.txt\t1\t1\n");
    EXPECT_EQ(r.err, "trawlet-cli: " + tree.path("b.txt") + ": File access denied.\n");
    EXPECT_EQ(r.status, 2);
}

TEST_F(Cli, PathsThatAreNotUtf8ArePrintedByteForByte) {
    TRAWLET_SKIP_IF(trawlet::testing::withoutAnyBytesInNames());
    // FF and FE occur nowhere in UTF-8, and C3 needs a continuation byte that is missing here, so
    // any conversion on the way out would change the name.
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
    // The expected last row is 25 bytes long. Its running number and line number are both 100000,
    // so together with the count of line feeds it shows that no row was lost or doubled.
    EXPECT_EQ(text.substr(text.size() - 25), "100000\tmany.txt\t100000\t3\n");
}

TEST_F(Cli, ALineOf200MegabytesIsScannedWithoutHoldingIt) {
    // Written as a repeated block: one line, no LF anywhere, the text at its very end.
    {
        // The inner scope closes the stream, and so writes out what it still buffers, before the
        // tool opens the file.
        std::ofstream out(fsPath(tree.path("huge.txt")), std::ios::binary);
        const std::string block(1 << 20, 'a');
        for (int i = 0; i < 200; ++i) out.write(block.data(), std::streamsize(block.size()));
        out.write(" dog ", 5);
        ASSERT_TRUE(out.good());
    }
    // The shift binds tighter than the |, so this is 209715200 + 1 = 209715201: the blank after
    // the last 'a', since a whole-word hit is placed at the character before the word.
    const std::string position = std::to_string(200 << 20 | 1);
    // A bound, not a timing: far below the line's size, sanitizer builds included.
    constexpr long kBoundKiB = 64 * 1024;
    const Result table = cli({"--whole-word", tree.root(), "*.*", "dog"});
    EXPECT_EQ(rows(table.out), "1\thuge.txt\t1\t" + position + "\n");
    EXPECT_EQ(table.status, 0);
    EXPECT_LT(table.peakKiB, kBoundKiB);
    // The grep format keeps the line's start, not the line.
    const Result grep = cli({"-w", "--format=grep", tree.root(), "*.*", "dog"});
    EXPECT_EQ(rows(grep.out), "huge.txt:1:" + position + ":" + std::string(4096, 'a') + "\n");
    EXPECT_LT(grep.peakKiB, kBoundKiB);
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
    // One mount serves all the cases, so the files of each carry its index, and the mask "0*",
    // "1*" or "2*" later picks just that pair.
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        fs.add(std::to_string(i) + "a.txt", "dog\n");
        fs.add(std::to_string(i) + "b.txt", bytes, kCases[i].failAt);
    }
    if (const std::string why = fs.mount(); !why.empty()) GTEST_SKIP() << why;
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        const auto& c = kCases[i];
        SCOPED_TRACE(c.name);
        const Result r = cli({fs.root(), std::to_string(i) + "*", "dog"});
        // Hits found in a file before its read failed stay in the output: for offset 1050 the row
        // of 1b.txt is there although the file ends in an error.
        EXPECT_EQ(below(fs.root(), r.out), c.rows);
        EXPECT_EQ(below(fs.root(), r.err),
                  "trawlet-cli: " + std::to_string(i) + "b.txt: I/O error 1117.\n");
        EXPECT_EQ(r.status, 2);
    }
}

TEST_F(Cli, TheOutputFileIsNotSearchedWhereverItIsFound) {
    // out.txt holds the text beforehand, so it would give a row if it were searched.
    tree.add("a.txt", "dog\n").add("out.txt", "dog from before\n").addFolder("sub");
    // The hard link is the same file under another path, so comparing names with the output's
    // would not be enough to recognise it.
    std::filesystem::create_hard_link(fsPath(tree.path("out.txt")),
                                      fsPath(tree.path("sub/link.txt")));
    Start start;
    // The true keeps what the file held and adds the rows behind it, as the expected content below
    // shows.
    start.output = {ProgramOutput::Kind::File, tree.path("out.txt"), true};
    const Result r = cli({"--subdirs", tree.root(), "*.txt", "dog"}, start);
    EXPECT_EQ(r.err, "trawlet-cli: " + tree.path("out.txt") +
                         ": input file is also the output\n"
                         "trawlet-cli: " +
                         tree.path("sub/link.txt") + ": input file is also the output\n");
    // The notices are no failure: the hit in a.txt alone decides the status.
    EXPECT_EQ(r.status, 0);
    std::ifstream written(fsPath(tree.path("out.txt")), std::ios::binary);
    EXPECT_EQ(rows(std::string(std::istreambuf_iterator<char>(written), {})),
              "dog from before\n1\ta.txt\t1\t1\n");

    // Written elsewhere, the same tree gives no notice and every row.
    TempTree elsewhere;
    elsewhere.add("rows.txt", "");
    start.output = {ProgramOutput::Kind::File, elsewhere.path("rows.txt"), false};
    // out.txt now also holds the row added by the first run, but that row does not contain the
    // text, so the file and its link give one row each, for their first line.
    const Result all = cli({"--subdirs", tree.root(), "*.txt", "dog"}, start);
    EXPECT_EQ(all.err, "");
    std::ifstream rowsFile(fsPath(elsewhere.path("rows.txt")), std::ios::binary);
    EXPECT_EQ(rows(std::string(std::istreambuf_iterator<char>(rowsFile), {})),
              "1\ta.txt\t1\t1\n2\tout.txt\t1\t1\n3\tsub/link.txt\t1\t1\n");
}
