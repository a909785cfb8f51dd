#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trawlet::search {

// Finds a folded text in the folded form of a block without folding the block: the rows of
// a case-insensitive search are those of folding every line (CharLowerBuffA) and looking
// for the folded text in it, but folding every byte of Czech text costs far more than the
// search. Folding keeps every length and every ASCII byte's place, so a place where the
// folded block holds the text holds, in the raw bytes, one of the case variants of each of
// the text's characters: for an ASCII letter itself or its capital; for a character beyond
// ASCII every character of the same length whose lower-case form it is (Ř and ř for ř; İ,
// whose lower case is shorter, only for itself). The vector loop looks for two such bytes
// at their distance in the text, each tested under a mask that lets its variants through
// (0x98 and 0x99 both for the second byte of ř), and only the places where both agree are
// folded, a few bytes around them, and compared. Bytes of the text that form no character
// cannot be keyed on: a text of nothing else has to be found in a folded copy
// (keyed() false).
//
// Used by the block scanner, one per scanner, for the text of case-insensitive scans where
// the vector loops are (vectorSearch()); its plain loop serves the blocks too short for them.
class FoldedFinder {
public:
    FoldedFinder() = default;
    explicit FoldedFinder(std::string_view text) { reset(text); }

    // `text` as CharLowerBuffA folds it (a text with capitals is found nowhere, as no folded
    // line holds one).
    void reset(std::string_view text);
    const std::string& text() const { return m_text; }
    // Whether the text holds a character to key on; an empty text does not need one.
    bool keyed() const { return m_keyed; }

    // The first place p in [from, to - size) whose folded form holds the text, or nullptr.
    // The bytes are folded as from `block` on: `block` is a line's start, or at least three
    // bytes before `from` (a character has at most three bytes before its last one). No
    // character goes on across `end`, and `to` <= `end`. An input full of places where the
    // two bytes agree and the text does not would make the search slow: the finder then
    // stops, returns nullptr and sets `gaveUp`, and the caller folds the rest instead.
    const char* find(const char* block, const char* from, const char* to, const char* end,
                     bool& gaveUp);
    // Whether the folded form of [at, at + size) is the text, as find would see it there.
    bool matchesAt(const char* block, const char* at, const char* end) {
        const std::size_t size = m_text.size();
        if (size == 0 || m_never || static_cast<std::size_t>(end - at) < size) return false;
        // An ASCII byte is a character of its own wherever it stands: most candidates are
        // told apart without finding where characters begin.
        for (std::size_t i = 0; i < size; ++i) {
            if (static_cast<unsigned char>(at[i]) >= 0x80) return foldedMatchesAt(block, at, end);
            if (lowerAscii(at[i]) != m_text[i]) return false;
        }
        return true;
    }

    // One tested byte: the text's byte at `offset` is `value` under `mask` in every variant.
    struct Key {
        std::size_t offset = 0;
        unsigned char mask = 0xFF;
        unsigned char value = 0;
    };

private:
    static char lowerAscii(char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    }
    bool foldedMatchesAt(const char* block, const char* at, const char* end);
    const char* scalarFind(const char* block, const char* from, const char* last, const char* end,
                           bool& gaveUp);

    std::string m_text;
    bool m_keyed = true;
    bool m_never = false;  // a character of the text has no variant: nothing can match
    Key m_first, m_second;
    std::string m_scratch;  // a candidate's bytes, folded
};

// A place at or before `at` from which folding divides the bytes from `at` on as folding from
// the line's start does: where the character holding *at begins, found by going back over
// continuation bytes (10xxxxxx), of which a character has at most three. `block` is a
// line's start or lies at least three bytes before `at`.
const char* characterStart(const char* block, const char* at);

}  // namespace trawlet::search
