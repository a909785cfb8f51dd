/*
 * Checks how values are looked up in an ini text and how the text is rewritten, entirely in
 * memory. Two helpers carry the cases: one looks up a single key in the recent section, the other
 * passes a text through a write and returns what comes out. Both build a new source and a new
 * IniFile for each call, so the cases share no state. The tables for lookup, cutting and writing
 * run once for each read size, and an answer that depended on where a read ends would fail there.
 */
#include "settings/IniFile.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "io/StringBytes.h"

namespace trawlet::settings {
namespace {

using namespace std::string_literals;

// The file reaches the ini code in reads of these sizes: every line, line end and byte order
// mark falls across reads at some size, and every size must give the same answer.
constexpr std::size_t kReadSizes[] = {1, 2, 3, 5, 64 * 1024};

// An absent key comes back as nullopt and a key with nothing after its equals sign as an empty
// string; the cases tell the two apart.
std::optional<std::string> pathIn(const std::string& text, std::size_t readSize) {
    io::StringSource input(text, readSize);
    const std::string_view keys[] = {"path"};
    return IniFile(input).values("recent", keys)[0];
}

// The result gathers in a separate sink, so a caller can feed the returned text into another call,
// as the test of several keys does.
std::string written(const std::string& text, const std::vector<IniFile::Setting>& settings,
                    std::size_t readSize = 64 * 1024) {
    io::StringSource input(text, readSize);
    io::StringSink output;
    IniFile(input).write(output, "recent", settings);
    return output.text();
}

// The first section of the name decides, and in it the first key of the name: when the first
// [recent] holds only mask, a path in a second [recent] is not found. Only the first equals sign
// divides a line, so path=a=b gives a=b.
TEST(IniFile, FindsValuesInOddFiles) {
    // At reads of 1 to 5 bytes these blanks span hundreds of reads, so trimming cannot rely on
    // seeing a whole run of them at once.
    const std::string blanks(1000, ' ');
    const struct {
        const char* name;
        std::string text;
        std::optional<std::string> path;  // [recent] path
    } kCases[] = {
        {"plain", "[recent]\r\npath=C:\\Work\r\n", "C:\\Work"},
        {"no final line end", "[recent]\r\npath=/home/x", "/home/x"},
        {"LF only", "[recent]\npath=/a\nmask=*.*\n", "/a"},
        {"CR only", "[recent]\rpath=/a\rmask=b\r", "/a"},
        {"blank lines", "\r\n\r\n[recent]\r\n\r\n\r\npath=/a\r\n\r\n", "/a"},
        {"other sections first", "[other]\r\npath=no\r\n[recent]\r\npath=yes\r\n", "yes"},
        {"key in another section only", "[recent]\r\nmask=a\r\n[other]\r\npath=no\r\n",
         std::nullopt},
        {"first of duplicate keys", "[recent]\r\npath=first\r\npath=second\r\n", "first"},
        {"first of duplicate sections", "[recent]\r\nmask=m\r\n[x]\r\n[recent]\r\npath=second\r\n",
         std::nullopt},
        {"names in other letter case", "[RECENT]\r\nPath=/a\r\n", "/a"},
        {"blanks around key, value and name", "[ recent ]\r\n \t path \t= \t /a b \t\r\n", "/a b"},
        {"blanks far around key and name",
         "[" + blanks + "recent" + blanks + "]\r\n" + blanks + "path" + blanks + "=/a" + blanks,
         "/a"},
        {"header without its bracket, blanks behind", "[recent" + blanks + "\r\npath=/a", "/a"},
        {"blanks inside a name count", "[recent]\r\npa th=/a\r\n", std::nullopt},
        {"quotation marks kept", "[recent]\r\npath=\"/a\"\r\n", "\"/a\""},
        {"equals sign inside the value", "[recent]\r\npath=a=b\r\n", "a=b"},
        {"empty value", "[recent]\r\npath=\r\n", ""},
        {"key before any section", "path=/loose\r\n[recent]\r\n", std::nullopt},
        {"commented out", "[recent]\r\n;path=/a\r\n", std::nullopt},
        {"byte order mark before the header", "\xEF\xBB\xBF[recent]\r\npath=/a\r\n", "/a"},
        {"half a byte order mark is text", "\xEF\xBB[recent]\r\npath=/a\r\n", std::nullopt},
        {"byte order mark on a later line is text", "\r\n\xEF\xBB\xBF[recent]\r\npath=/a\r\n",
         std::nullopt},
        {"header without closing bracket", "[recent\r\npath=/a\r\n", "/a"},
        {"a long header line ends the section",
         "[recent]\r\n[" + std::string(100000, 'x') + "\r\npath=/a\r\n", std::nullopt},
        {"a long foreign line before", std::string(100000, '[') + "\r\n[recent]\r\npath=/a", "/a"},
        {"garbage around", "\x01\xFF\x00zz\r\n[recent]\r\n===\r\npath=ok\r\n\xFE"s, "ok"},
        {"empty file", "", std::nullopt},
    };
    for (const std::size_t readSize : kReadSizes) {
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(readSize));
            EXPECT_EQ(pathIn(c.text, readSize), c.path);
        }
    }
}

// A value is cut to 2047 bytes, and a UTF-8 character that would cross that point is dropped
// whole. After 2046 letters a two-byte character would end at byte 2048, so 2046 bytes remain;
// after 2045 it ends exactly at 2047 and stays, and the b behind it goes.
TEST(IniFile, CutsLongValuesWithoutSplittingACharacter) {
    const std::string twoByte = "\xC4\x8D";  // č
    // Blanks around a value must not use up the limit, however many there are. Inside a value they
    // count: 2000 letters and the first 47 blanks make 2047 bytes, and the final b is lost.
    const std::string blanks(5000, ' ');
    const struct {
        const char* name;
        std::string value;
        std::string read;
    } kCases[] = {
        {"exactly the limit", std::string(2047, 'a'), std::string(2047, 'a')},
        {"longer", std::string(3000, 'a') + "end", std::string(2047, 'a')},
        {"character across the cut", std::string(2046, 'a') + twoByte, std::string(2046, 'a')},
        {"character before the cut", std::string(2045, 'a') + twoByte + "b",
         std::string(2045, 'a') + twoByte},
        {"stray trail bytes are cut as bytes", std::string(2047, '\x80') + "z",
         std::string(2047, '\x80')},
        {"blanks behind, far beyond the limit", "a b" + blanks, "a b"},
        {"blanks inside, the value going on past the limit", std::string(2000, 'a') + blanks + "b",
         std::string(2000, 'a') + std::string(47, ' ')},
        {"blanks before, far beyond the limit", blanks + "a", "a"},
    };
    for (const std::size_t readSize : kReadSizes) {
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(readSize));
            EXPECT_EQ(pathIn("[recent]\r\npath=" + c.value + "\r\n", readSize), c.read);
        }
    }
}

// The last line gets its CR LF too, even where the input had none. A replaced line is written
// afresh with the caller's spelling and no blanks around the equals sign, so "PATH = old" becomes
// path=new. In a value each CR and each LF turns into one blank, which is why CR LF leaves two.
TEST(IniFile, WritesOneKeyAndKeepsEverythingElse) {
    const struct {
        const char* name;
        std::string before;
        std::string key;
        std::string value;
        std::string after;
    } kCases[] = {
        {"creates section and key", "", "path", "/a", "[recent]\r\npath=/a\r\n"},
        {"replaces in place", "[recent]\r\npath=old\r\nmask=m\r\n", "path", "new",
         "[recent]\r\npath=new\r\nmask=m\r\n"},
        {"replaces a key in other letter case", "[Recent]\r\n  PATH = old\r\n", "path", "new",
         "[Recent]\r\npath=new\r\n"},
        {"only the first of duplicates", "[recent]\r\npath=1\r\npath=2\r\n", "path", "x",
         "[recent]\r\npath=x\r\npath=2\r\n"},
        {"new key at the end of its section, before the blank line",
         "[recent]\r\npath=/a\r\n\r\n[other]\r\nk=v\r\n", "word", "1",
         "[recent]\r\npath=/a\r\nword=1\r\n\r\n[other]\r\nk=v\r\n"},
        {"new key right after a header with only blank lines", "[recent]\r\n \r\n\t\r\n[x]", "word",
         "1", "[recent]\r\nword=1\r\n \r\n\t\r\n[x]\r\n"},
        {"missing section at the end", "; mine\r\n[other]\r\nk=v", "path", "/a",
         "; mine\r\n[other]\r\nk=v\r\n[recent]\r\npath=/a\r\n"},
        {"LF-only file gets CR LF, lines unchanged", "[x]\n  odd line \n[recent]\npath=a\n", "path",
         "b", "[x]\r\n  odd line \r\n[recent]\r\npath=b\r\n"},
        {"empty value keeps the key", "[recent]\r\npath=/a\r\n", "path", "",
         "[recent]\r\npath=\r\n"},
        {"line breaks in a value cannot add lines", "", "path", "/a\r\nword=1\nx",
         "[recent]\r\npath=/a  word=1 x\r\n"},
        {"byte order mark and other lines kept as they are",
         "\xEF\xBB\xBF[recent]\rpath=/a\r\n\r\n;\x01\xFF\n", "path", "/b",
         "\xEF\xBB\xBF[recent]\r\npath=/b\r\n\r\n;\x01\xFF\r\n"},
    };
    for (const std::size_t readSize : kReadSizes) {
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(readSize));
            EXPECT_EQ(written(c.before, {{c.key, c.value}}, readSize), c.after);
        }
    }
}

// Several settings in one pass give what setting them one at a time gives.
TEST(IniFile, SeveralKeysAtOnceAsOneAfterAnother) {
    // Path and path are the same key, so the later setting must win within a single pass too: from
    // an empty file the line becomes Path=/again and stays ahead of mask.
    const std::vector<IniFile::Setting> settings = {
        {"path", "/p"}, {"mask", "*.*"}, {"text", "t"}, {"Path", "/again"}, {"word", "1"}};
    const std::string kFiles[] = {
        "",
        "[recent]\r\n",
        "[recent]\r\nword=0\r\nx=y\r\n\r\n\r\n[next]\r\npath=no\r\n",
        "[a]\r\nk=v\r\n[RECENT]\r\nMASK = old\r\n  \r\nend=1\r\n \r\n",
        "[recent]\r\ntext=1\r\n[recent]\r\npath=second section\r\n",
    };
    for (const auto& file : kFiles) {
        SCOPED_TRACE(file);
        std::string oneByOne = file;
        // Each pass reads what the pass before it wrote, so the expected text rests on writes of
        // one key, which the test above pins to exact bytes.
        for (const auto& setting : settings) oneByOne = written(oneByOne, {setting});
        EXPECT_EQ(written(file, settings), oneByOne);
    }
    // No settings: the lines as they were, each with CR LF.
    EXPECT_EQ(written("a\nb\rc", {}), "a\r\nb\r\nc\r\n");
}

}  // namespace
}  // namespace trawlet::settings
