#pragma once
// Texts beyond ASCII where the case-insensitive scan looks for the case variants of the text
// in the raw bytes and folds only around what it finds: the rows must be those of folding
// every line whole (the reference does, with CharLowerBuffA). The scanner's tests run them
// at every read size, the piece scan's at every piece size, case and whole word on and off.
#include <string>
#include <vector>

namespace trawlet::testing {

struct FoldCase {
    const char* name;
    std::string bytes;
    std::string text;
};

inline std::vector<FoldCase> foldCases() {
    // ŘeKb holds ř and k where řeka does, and never the rest: every fifth byte a near miss.
    const std::string miss =
        "\xc5\x98"
        "eKb";
    std::string nearMisses;
    for (int i = 0; i < 400; ++i) nearMisses += miss + (i % 50 ? " " : "\n");
    // Letters beyond ASCII laid over the 128-byte blocks, the 4096-byte reads and the
    // pieces' nominal edges, so that their bytes fall on both sides.
    std::string acrossEdges;
    for (int i = 0; i < 60; ++i)
        acrossEdges += std::string(static_cast<std::size_t>(i % 7), 'x') +
                       " P\xc5\x98\xc3\x8dLI\xc5\xa0 " +
                       std::string(static_cast<std::size_t>(120 + i), 'y') + "\n";
    // clang-format off
    return {
        {"Czech pairs: Ř/ř, Í/í, Š/š in four casings",
         "P\xc5\x98\xc3\x8dLI\xc5\xa0 \xc5\xbelu\xc5\xa5ou\xc4\x8dk\xc3\xbd\n"  // PŘÍLIŠ žluťoučký
         "P\xc5\x99\xc3\xadli\xc5\xa1\n"                                        // Příliš
         "p\xc5\x99\xc3\xadli\xc5\xa1 x\n"                                      // příliš x
         "P\xc5\x99\xc3\xadLi\xc5\xa0\n"                                        // PříLiŠ
         "prilis p\xc5\x99ilis p\xc3\xadli\xc5\xa1\n",                          // near ones
         "p\xc5\x99\xc3\xadli\xc5\xa1"},
        {"Š/š, Í/í at line starts and ends",
         "\xc5\xa0\xc3\xadp\n\xc5\xa1\xc3\xadp \n \xc5\xa0\xc3\x8dP\n\xc5\xa1\xc3\x8dp",
         "\xc5\xa1\xc3\xadp"},
        {"a three-byte letter: U+FF21 folds to U+FF41",
         "\xef\xbc\xa1\xef\xbc\xa2 \xef\xbd\x81\xef\xbd\x82\nx\xef\xbc\xa1\xef\xbd\x82\n"
         "\xef\xbc\xa1\n\xef\xbd\x81 \xef\xbc\xa2\n",
         "\xef\xbd\x81\xef\xbd\x82"},
        {"a lead byte that folds to another: Cyrillic \xd0\xa0 to \xd1\x80",
         "\xd0\x9f\xd0\xa0\xd0\x98\xd0\x92\xd0\x95\xd0\xa2 "     // ПРИВЕТ
         "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\n"   // привет
         "\xd0\x9f\xd1\x80\xd0\x98\xd0\xb2\xd0\x95\xd1\x82\n"   // ПрИвЕт
         "\xd0\xbf\xd0\xa0\xd0\xb8\xd0\x92\xd0\xb5\xd0\xa2",     // пРиВеТ
         "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
        {"I folds to i, but U+0130 stays (its lower case is shorter)",
         "\xc4\xb0stanbul\nISTANBUL\nistanbul \n \xc4\xb0STANBUL\n", "istanbul"},
        {"U+0130 finds itself only", "\xc4\xb0stanbul\nistanbul\nIstanbul \xc4\xb0\n",
         "\xc4\xb0"},
        {"malformed bytes stay as they are",
         "\xc5\x98\x98 \xc5 \x98\xc5\x99\n\xe2\x85\n\x80\x80\x80\x98\xc5\x98\n"
         "\xc5\xc5\x98\n\xe0\x80\x98\xed\xa0\x80\xc5\x98\n\xf0\x90\x80\xc5\x98\xf4\x90\x80\x80\n",
         "\xc5\x99"},
        {"a text that is only a continuation byte: the block is folded",
         "\xc5\x98\n\x98\n\xc5\x99\n \x99 \x98\n", "\x99"},
        {"a text that begins inside a character",
         "\xc5\x98" "A\nr\xc5\x99" "a\n\x98" "A\n\x99" "A\n\xe2\x85\x99" "a\n", "\x99" "a"},
        {"a text that begins inside a three-byte letter",
         "x\xef\xbc\xa1" "b \xef\xbd\x81" "B\n\xbc\xa1" "b x\xbd\x81" "b\nxx\xef\xbc\xa1" "b\n",
         "\x81" "b"},
        {"a text that begins inside a four-byte letter",
         "x\xf0\x90\x90\x80" "b \xf0\x90\x90\xa8" "B\n\x90\x80" "b x\x90\xa8" "b\n"
         "xx\xf0\x90\x90\x80" "b\n",
         "\xa8" "b"},
        {"CR LF lines and lone CRs",
         "P\xc5\x99\xc3\xadli\xc5\xa1\r\np\xc5\x99\xc3\xadli\xc5\xa1 \r\n"
         "\rP\xc5\x98\xc3\x8d\rLI\xc5\xa0\r\np\xc5\x99\r\r\xc3\xadli\xc5\xa1 x\r\n",
         "p\xc5\x99\xc3\xadli\xc5\xa1"},
        {"Ctrl-Z ends the input at a line start",
         "P\xc5\x98\xc3\x8dLI\xc5\xa0\n\x1a" "p\xc5\x99\xc3\xadli\xc5\xa1\n",
         "p\xc5\x99\xc3\xadli\xc5\xa1"},
        {"letters split across blocks and pieces", acrossEdges, "p\xc5\x99\xc3\xadli\xc5\xa1"},
        {"near misses everywhere, then the hit", nearMisses + "\xc5\x98" "EKA\n", "\xc5\x99" "eka"},
    };
    // clang-format on
}

}  // namespace trawlet::testing
