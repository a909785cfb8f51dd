#include "platform/NamePattern.h"

#include <cstring>

#include "platform/Utf8.h"

namespace trawlet::platform {

namespace {

unsigned char upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }

std::size_t characterAt(std::string_view text, std::size_t index) {
    return utf8::characterLength(reinterpret_cast<const unsigned char*>(text.data()) + index,
                                 text.size() - index);
}

// Glob match with one star remembered: on a mismatch the last star takes one more whole
// character of the name. Stars and `?` only ever stop on character boundaries.
bool globMatch(std::string_view pattern, std::string_view name) {
    std::size_t p = 0, n = 0;
    std::size_t starPattern = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        if (p < pattern.size()) {
            const char c = pattern[p];
            if (c == '*') {
                starPattern = ++p;
                starName = n;
                continue;
            }
            if (c == '?') {
                n += characterAt(name, n);
                ++p;
                continue;
            }
            if (upper(static_cast<unsigned char>(c)) ==
                upper(static_cast<unsigned char>(name[n]))) {
                ++p;
                ++n;
                continue;
            }
        }
        if (starPattern == std::string_view::npos) return false;
        starName += characterAt(name, starName);
        n = starName;
        p = starPattern;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

NamePattern::NamePattern(std::string_view pattern) : m_pattern(pattern) {
    m_wildcards = pattern.find_first_of("*?") != std::string_view::npos;
    if (!m_wildcards) return;
    // The system drops a pattern's trailing dots ("*.c." is "*.c"); where no dot is left,
    // the pattern takes only names without one.
    if (m_pattern.ends_with('.')) {
        while (m_pattern.ends_with('.')) m_pattern.pop_back();
        m_noDot = m_pattern.find('.') == std::string::npos;
    }
    // Each ".*" at the end may also match nothing, dot and all, so "*.*.*" and "*.*." take the
    // names without a dot too, as the system's listing does.
    if (!m_noDot) {
        std::string_view shorter = m_pattern;
        while (shorter.size() >= 2 && shorter.ends_with(".*")) {
            shorter.remove_suffix(2);
            m_withoutExtensions.emplace_back(shorter);
        }
    }
    const auto onlyStars = [](const std::string& p) {
        return p.find_first_not_of('*') == std::string::npos && !p.empty();
    };
    // "*" and "*.*", the masks of nearly every listing, take every name.
    m_everything = !m_noDot && (onlyStars(m_pattern) || (!m_withoutExtensions.empty() &&
                                                         onlyStars(m_withoutExtensions.back())));
}

NamePattern NamePattern::exactName(std::string_view name) {
    NamePattern exact;
    exact.m_pattern = name;
    return exact;
}

bool NamePattern::matches(std::string_view name) const {
    if (m_everything) return true;
    if (!m_wildcards) return equalIgnoringCase(name, m_pattern);
    if (m_noDot && name.find('.') != std::string_view::npos) return false;
    if (globMatch(m_pattern, name)) return true;
    for (const std::string& shorter : m_withoutExtensions)
        if (globMatch(shorter, name)) return true;
    return false;
}

bool NamePattern::equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upper(static_cast<unsigned char>(a[i])) != upper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool NamePattern::listedBefore(std::string_view a, std::string_view b) {
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char x = upper(static_cast<unsigned char>(a[i]));
        const unsigned char y = upper(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return std::memcmp(a.data(), b.data(), a.size()) < 0;
}

std::uint64_t NamePattern::sortKey(std::string_view name) {
    // Most names differ in their first eight bytes: those, upper-cased and in big-endian
    // order, decide nearly every comparison in one step. No name holds a zero byte, so the
    // zeros after a short name put it before its longer namesakes; "." and ".." take the
    // two keys below every name's.
    if (name == ".") return 0;
    if (name == "..") return 1;
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < 8; ++i)
        key = key << 8 | upper(i < name.size() ? static_cast<unsigned char>(name[i]) : 0);
    return key;
}

}  // namespace trawlet::platform
