#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace trawlet::search {

// Finds the first occurrence of one byte string in blocks of bytes. Nearly every byte the
// search reads passes through here, so on processors with AVX2 it compares 32 places at
// once against two of the text's rarer bytes at their distance in the text, and checks
// the whole text only where both agree; elsewhere, when the plain loops are asked for
// (allowVectorSearch), and wherever that keeps failing on an unlucky input, it is the C
// library's memmem. Used by the block scanner, one per file.
class LiteralFinder {
public:
    LiteralFinder() = default;
    explicit LiteralFinder(std::string_view needle) { reset(needle); }

    void reset(std::string_view needle);
    const std::string& needle() const { return m_needle; }

    // The first occurrence in hay[0, size), or nullptr. An empty needle is found nowhere.
    const char* find(const char* hay, std::size_t size) const;

private:
    std::string m_needle;
    std::size_t m_first = 0;   // index of the first compared byte
    std::size_t m_second = 0;  // index of the second, after m_first (0 for 1-byte needles)
};

}  // namespace trawlet::search
