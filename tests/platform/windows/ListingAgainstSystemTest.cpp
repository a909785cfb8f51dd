// Our listing on Windows beside the system's own (FindFirstFileW): the same names for the
// same mask, letters of every script in both cases, and the same order. Wine's listing is
// the system here; where it is known to differ from Windows the case says so.
#include <gtest/gtest.h>

#include <string>

#include "platform/ListingText.h"
#include "platform/win32.h"
#include "platform/windows/WideText.h"
#include "support/TempTree.h"

namespace {

using trawlet::testing::names;
using trawlet::testing::TempTree;

// The system's listing of `pattern` in `folder`, as names() gives ours.
std::string systemNames(const std::string& folder, const std::string& pattern) {
    std::wstring path;
    trawlet::platform::windows::widen(folder + "\\" + pattern, path);
    WIN32_FIND_DATAW data;
    const HANDLE find = ::FindFirstFileW(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return "error " + std::to_string(::GetLastError());
    std::string out;
    do {
        if (!out.empty()) out += ' ';
        out += trawlet::platform::windows::narrow(data.cFileName);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return out;
}

const char* const kNames[] = {"k\u016F\u0148.txt",
                              "\u00E9",
                              "\u00C9a",
                              "\u010Daj",
                              "\u010Cokol\u00E1da",
                              "abc",
                              "a.b",
                              "a.b.c",
                              "ab.c",
                              "Zed",
                              "_u",
                              "\u0161kola.TXT",
                              "\u0160TUDIE.txt"};

TEST(ListingAgainstSystem, MasksTakeTheNamesTheSystemTakes) {
    TempTree tree;
    for (const char* name : kNames) tree.add(name, "");
    const struct {
        const char* name;
        const char* pattern;
        const char* expected;
    } kCases[] = {
        {"a Czech prefix in the other case", "K\u016E\u0147*", "k\u016F\u0148.txt"},
        {"a Czech suffix in the other case", "*\u0147.TXT", "k\u016F\u0148.txt"},
        {"a whole name in the other case", "K\u016E\u0147.TXT", "k\u016F\u0148.txt"},
        {"Czech capitals for small letters", "\u010C*", "\u010Daj \u010Cokol\u00E1da"},
        {"small letters for capitals", "\u0161*.txt", "\u0161kola.TXT \u0160TUDIE.txt"},
        {"accented letters", "\u00E9*", "\u00E9 \u00C9a"},
        {"star dot star dot star takes every name", "*.*.*",
         ". .. a.b a.b.c ab.c abc k\u016F\u0148.txt Zed _u \u00E9 \u00C9a \u010Daj "
         "\u010Cokol\u00E1da \u0161kola.TXT \u0160TUDIE.txt"},
        {"star dot star dot too", "*.*.",
         ". .. a.b a.b.c ab.c abc k\u016F\u0148.txt Zed _u \u00E9 \u00C9a \u010Daj "
         "\u010Cokol\u00E1da \u0161kola.TXT \u0160TUDIE.txt"},
        {"a trailing dot is dropped", "*.c.", "a.b.c ab.c"},
        {"one character after a dot", "*.?", ".. a.b a.b.c ab.c"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names(tree.path(c.pattern)), c.expected);
        EXPECT_EQ(systemNames(tree.root(), c.pattern), c.expected);
    }
    // "*." takes the names without a dot, as Windows lists them; Wine's listing takes every
    // name there, so ours is not compared with it.
    EXPECT_EQ(names(tree.path("*.")), "abc Zed _u \u00E9 \u00C9a \u010Daj \u010Cokol\u00E1da");
}

TEST(ListingAgainstSystem, TheOrderIsTheSystemsForLettersOfBothCases) {
    TempTree tree;
    for (const char* name : kNames) tree.add(name, "");
    EXPECT_EQ(names(tree.path("*")), systemNames(tree.root(), "*"));
    EXPECT_EQ(names(tree.path("*")),
              ". .. a.b a.b.c ab.c abc k\u016F\u0148.txt Zed _u \u00E9 \u00C9a \u010Daj "
              "\u010Cokol\u00E1da \u0161kola.TXT \u0160TUDIE.txt");
}

}  // namespace
