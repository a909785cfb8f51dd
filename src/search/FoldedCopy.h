#pragma once
#include <cstddef>

namespace trawlet::search {

// Copies from[0, size) to to[0, size) folded to lower case, exactly as CharLowerBuffA folds
// those bytes in place: the block scanner's case-insensitive search folds every byte it
// reads, so this runs at about the speed of a copy. Runs of ASCII are folded while they are
// copied, 32 or 16 bytes at a time; only the stretches that hold bytes of 0x80 and above go
// through CharLowerBuffA, cut where ASCII resumes (no character goes on across an ASCII
// byte, so each stretch folds as it would within the whole). The two ranges must not
// overlap. The vector width follows the search's choice for this processor (VectorSearch.h).
void foldedCopy(char* to, const char* from, std::size_t size);

// The loops foldedCopy may take: eight bytes at a time in a machine word (processors
// without vector instructions), SSE2 (every x86-64 processor) or AVX2.
enum class FoldLoops { Words, Sse2, Avx2 };
// Whether this build on this processor has them; tests give every way the same inputs.
bool foldLoopsAvailable(FoldLoops loops);
// foldedCopy with the given loops, which must be available.
void foldedCopy(FoldLoops loops, char* to, const char* from, std::size_t size);

}  // namespace trawlet::search
