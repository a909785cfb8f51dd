/*
 * Pins down the text form of a list of strings, in which items stand between commas and those that
 * need it stand in quotation marks. Two tables check writeCommaList and readCommaList separately,
 * because the reader also takes forms that the writer does not produce, such as blanks as
 * separators or an unclosed quote. The last test joins the two and demands that a written list
 * reads back equal, first for chosen lists, then for all byte values and for random ones.
 */
#include "settings/CommaList.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace trawlet::settings {
namespace {

using Items = std::vector<std::string>;

// A blank, a comma, a quotation mark or a control character puts an item in quotation marks. An
// empty item gets them only when it is alone: the bare text "" already means a list without items,
// while in ",a," the commas show where the empty ones are.
TEST(CommaList, Writes) {
    const struct {
        const char* name;
        Items items;
        std::string written;
    } kCases[] = {
        {"no items", {}, ""},
        {"one empty item", {""}, "\"\""},
        {"plain items, no blanks between", {"*.*", "*.txt"}, "*.*,*.txt"},
        {"empty items among others stay bare", {"", "a", ""}, ",a,"},
        {"blank", {"a b", "c"}, "\"a b\",c"},
        {"comma", {"a,b"}, "\"a,b\""},
        {"quotation marks doubled", {"say \"hi\""}, "\"say \"\"hi\"\"\""},
        {"control character", {"a\x01z", "tab\t"}, "\"a\x01z\",\"tab\t\""},
        {"UTF-8 letters are plain", {"příliš", "žluťoučký"}, "příliš,žluťoučký"},
        {"other punctuation is plain", {"a;b", "'c'", "[d]="}, "a;b,'c',[d]="},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(writeCommaList(c.items), c.written);
    }
}

// Malformed text has a defined result too. In "a"b,c the closing mark ends the first item and b
// starts the next without a separator, which makes three items. The row with the zero byte passes
// its length, 5, since a string built from the bare literal would end at that byte.
TEST(CommaList, Reads) {
    const struct {
        const char* name;
        std::string value;
        Items items;
    } kCases[] = {
        {"empty", "", {}},
        {"only blanks", " \t ", {}},
        {"two quotation marks", "\"\"", {""}},
        {"blanks separate like commas", "alpha beta\tgamma", {"alpha", "beta", "gamma"}},
        {"blanks around items", "  a ,  b  ", {"a", "b"}},
        {"trailing comma adds an empty item", "a,b,", {"a", "b", ""}},
        {"comma then blanks adds none", "a,b, \t", {"a", "b"}},
        {"two commas give an empty item", "a,,b", {"a", "", "b"}},
        {"leading comma", ",a", {"", "a"}},
        {"lone comma", ",", {"", ""}},
        {"quoted with blanks and commas", "\"a b, c\",d", {"a b, c", "d"}},
        {"doubled marks halved", "\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"unclosed quote takes the rest", "x,\"rest, of it  ", {"x", "rest, of it  "}},
        {"unclosed quote still halves pairs", "\"a\"\"b", {"a\"b"}},
        {"lone quotation mark", "\"", {""}},
        {"text right behind a closing mark", "\"a\"b,c", {"a", "b", "c"}},
        {"mark inside a plain item is kept", "a\"b", {"a\"b"}},
        {"high bytes belong to the item", "č\xFF\x80 ř", {"č\xFF\x80", "ř"}},
        {"zero byte is an item byte", std::string("a\0b,c", 5), {std::string("a\0b", 3), "c"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readCommaList(c.value), c.items);
    }
}

// Lists of empty items are the delicate ones, told apart by commas alone: one is written as two
// quotation marks, two as a lone comma, three as two commas.
TEST(CommaList, ReadsBackWhatItWrites) {
    const Items kLists[] = {
        {},
        {""},
        {"", ""},
        {"", "", ""},
        {"a", ""},
        {"", "a"},
        {" "},
        {"\""},
        {"\"\""},
        {","},
        {"\",\""},
        {"a\"", "\"b"},
        {"příliš žluťoučký", "kůň"},
        {"\x7F", "\x80"},
    };
    for (const auto& items : kLists) {
        EXPECT_EQ(readCommaList(writeCommaList(items)), items) << writeCommaList(items);
    }

    // Every byte, and random lists drawn mostly from the bytes that need care.
    Items everyByte;
    // The counter is an int because an unsigned char could never reach 256 and the loop would not
    // end.
    for (int b = 0; b < 256; ++b) everyByte.emplace_back(1, static_cast<char>(b));
    EXPECT_EQ(readCommaList(writeCommaList(everyByte)), everyByte);

    // The explicit length keeps the leading zero byte. Without it the string would be empty and
    // the modulo below would divide by zero.
    const std::string kTricky = std::string("\0\x01\t\n\r \",a\xC4\x8D\xFF", 13);
    // The seed is fixed, so a failing list comes up again on the next run.
    std::mt19937 random(20261220);
    for (int round = 0; round < 3000; ++round) {
        // From 0 to 4 items of 0 to 5 bytes: short enough that empty lists and empty items turn up
        // often.
        Items items(random() % 5);
        for (auto& item : items) {
            item.resize(random() % 6);
            for (auto& ch : item) ch = kTricky[random() % kTricky.size()];
        }
        ASSERT_EQ(readCommaList(writeCommaList(items)), items) << writeCommaList(items);
    }
}

}  // namespace
}  // namespace trawlet::settings
