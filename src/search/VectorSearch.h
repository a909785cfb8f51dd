#pragma once
// Whether the search's byte loops (the literal finder, the line-end counts) compare 32 bytes
// at once with the processor's AVX2 instructions. Decided once from the processor; tests turn
// it off to check the plain loops against the vector ones.

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TRAWLET_AVX2 1
#endif

namespace trawlet::search {

// True when the vector loops are used now.
bool vectorSearch();
// False forces the plain loops; true restores the processor's choice.
void allowVectorSearch(bool allow);
// True when, within vectorSearch(), the UTF-8 check takes 64 bytes at once with AVX-512
// (AVX-512BW): it is the one loop that the encoding option adds to every block of Czech text.
bool wideVectorSearch();
// False keeps that check at 32 bytes; true restores the processor's choice.
void allowWideVectorSearch(bool allow);

}  // namespace trawlet::search
