#pragma once
// Where to cut UTF-8 bytes so that no character is split: the folding of a read block, the
// ini file's value limit and the preview's line limit all cut by this one rule.
#include <cstddef>
#include <string_view>

namespace trawlet::platform {

// Where to cut `bytes` at or before `cut` so that no character is split: a cut that falls
// between a lead byte (C2-DF, E0-EF, F0-F4) and the continuation bytes (10xxxxxx) it needs
// moves back to the lead byte. Where `bytes` ends at the cut, the lead is taken to be
// followed by what it needs. Bytes that form no character count as characters of their own,
// so a cut next to them stays.
inline std::size_t utf8Cut(std::string_view bytes, std::size_t cut) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const auto continues = [&](std::size_t i) { return (at(i) & 0xC0) == 0x80; };
    if (cut < bytes.size() && !continues(cut)) return cut;
    // A character has at most three continuation bytes.
    std::size_t lead = cut;
    while (lead > 0 && cut - lead < 3 && continues(lead - 1)) --lead;
    if (lead == 0) return cut;
    --lead;
    const unsigned char b = at(lead);
    const std::size_t length = b >= 0xF0 && b <= 0xF4   ? 4
                               : b >= 0xE0 && b <= 0xEF ? 3
                               : b >= 0xC2 && b <= 0xDF ? 2
                                                        : 0;
    return length > 0 && lead + length > cut ? lead : cut;
}

}  // namespace trawlet::platform
