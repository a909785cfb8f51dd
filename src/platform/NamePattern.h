#pragma once
// The last component of a listing path as a name pattern: `*` any run of characters,
// `?` exactly one (UTF-8) character, letters compared without regard to ASCII case.
// A pattern ending in ".*" also takes the names without that extension ("abc.*" takes
// "abc", "*.*" and "*.*.*" take every name); trailing dots are dropped, and a pattern with no
// other dot ("*.") then takes only names without a dot.
// Used by the listings of every system; also holds the order in which they hand out their
// entries.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trawlet::platform {

class NamePattern {
public:
    explicit NamePattern(std::string_view pattern);
    // The pattern that takes only `name`, letter case aside: its `*` and `?` are bytes.
    static NamePattern exactName(std::string_view name);

    bool hasWildcards() const { return m_wildcards; }
    bool matchesEverything() const { return m_everything; }
    bool matches(std::string_view name) const;

    // Names equal but for the case of ASCII letters.
    static bool equalIgnoringCase(std::string_view a, std::string_view b);
    // The listing order: names compared with ASCII letters upper-cased, then bytewise;
    // names equal that way by their exact bytes.
    static bool listedBefore(std::string_view a, std::string_view b);
    // The listing order's first step: the name's first eight bytes, upper-cased, as a
    // number, with "." and ".." below every name. Names whose keys differ are listed in
    // the order of their keys; names with the same key by listedBefore.
    static std::uint64_t sortKey(std::string_view name);

private:
    NamePattern() = default;

    std::string m_pattern;
    // The pattern with one, two, ... of the ".*" it ends in taken off.
    std::vector<std::string> m_withoutExtensions;
    bool m_wildcards = false;
    bool m_everything = false;
    bool m_noDot = false;  // a trailing "." was taken off: names with a dot do not match
};

}  // namespace trawlet::platform
