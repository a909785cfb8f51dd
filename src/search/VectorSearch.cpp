/*
 * One atomic switch, initialised from the processor's answer, selects the loops; allowing vectors
 * cannot override a missing AVX2.
 */
#include "search/VectorSearch.h"

#include <atomic>

namespace trawlet::search {

namespace {

#if defined(TRAWLET_AVX2)
bool processorHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#else
bool processorHasAvx2() { return false; }
#endif

std::atomic<bool> gVector{processorHasAvx2()};

}  // namespace

// Relaxed order suffices: the flag publishes no other data.
bool vectorSearch() { return gVector.load(std::memory_order_relaxed); }

void allowVectorSearch(bool allow) { gVector = allow && processorHasAvx2(); }

}  // namespace trawlet::search
