#include "settings/IniFile.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace trawlet::settings {
namespace {

using namespace std::string_literals;

TEST(IniFile, FindsValuesInOddFiles) {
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
        {"first of duplicate sections",
         "[recent]\r\nmask=m\r\n[x]\r\n[recent]\r\npath=second\r\n", std::nullopt},
        {"names in other letter case", "[RECENT]\r\nPath=/a\r\n", "/a"},
        {"blanks around key, value and name", "[ recent ]\r\n \t path \t= \t /a b \t\r\n",
         "/a b"},
        {"quotation marks kept", "[recent]\r\npath=\"/a\"\r\n", "\"/a\""},
        {"equals sign inside the value", "[recent]\r\npath=a=b\r\n", "a=b"},
        {"empty value", "[recent]\r\npath=\r\n", ""},
        {"key before any section", "path=/loose\r\n[recent]\r\n", std::nullopt},
        {"commented out", "[recent]\r\n;path=/a\r\n", std::nullopt},
        {"byte order mark before the header", "\xEF\xBB\xBF[recent]\r\npath=/a\r\n", "/a"},
        {"header without closing bracket", "[recent\r\npath=/a\r\n", "/a"},
        {"garbage around", "\x01\xFF\x00zz\r\n[recent]\r\n===\r\npath=ok\r\n\xFE"s, "ok"},
        {"empty file", "", std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IniFile(c.text).value("recent", "path"), c.path);
    }
}

TEST(IniFile, CutsLongValuesWithoutSplittingACharacter) {
    const std::string twoByte = "\xC4\x8D";  // č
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
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IniFile("[recent]\r\npath=" + c.value + "\r\n").readString("recent", "path"),
                  c.read);
    }
}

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
        {"missing section at the end", "; mine\r\n[other]\r\nk=v", "path", "/a",
         "; mine\r\n[other]\r\nk=v\r\n[recent]\r\npath=/a\r\n"},
        {"LF-only file gets CR LF, lines unchanged", "[x]\n  odd line \n[recent]\npath=a\n",
         "path", "b", "[x]\r\n  odd line \r\n[recent]\r\npath=b\r\n"},
        {"empty value keeps the key", "[recent]\r\npath=/a\r\n", "path", "",
         "[recent]\r\npath=\r\n"},
        {"line breaks in a value cannot add lines", "", "path", "/a\r\nword=1\nx",
         "[recent]\r\npath=/a  word=1 x\r\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        IniFile ini(c.before);
        ini.setValue("recent", c.key, c.value);
        EXPECT_EQ(ini.text(), c.after);
    }
}

}  // namespace
}  // namespace trawlet::settings
