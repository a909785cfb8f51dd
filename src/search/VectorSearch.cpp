/*
 * Keeps two process-wide switches, set from the processor's features during static initialisation,
 * which the byte loops read to choose their width.
 */
#include "search/VectorSearch.h"

#include <atomic>

namespace trawlet::search {

namespace {

#if defined(TRAWLET_AVX2)
bool processorHasAvx2() {
    // Needed because this also runs from a global's initialiser, perhaps before the runtime has
    // filled in its processor data.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
bool processorHasAvx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}
#else
bool processorHasAvx2() { return false; }
bool processorHasAvx512() { return false; }
#endif

std::atomic<bool> gVector{processorHasAvx2()};
std::atomic<bool> gWide{processorHasAvx512()};

}  // namespace

bool vectorSearch() { return gVector.load(std::memory_order_relaxed); }

void allowVectorSearch(bool allow) { gVector = allow && processorHasAvx2(); }

// allowVectorSearch(false) therefore stops the 64-byte loop too, while gWide keeps its setting.
bool wideVectorSearch() { return gWide.load(std::memory_order_relaxed) && vectorSearch(); }

void allowWideVectorSearch(bool allow) { gWide = allow && processorHasAvx512(); }

}  // namespace trawlet::search
