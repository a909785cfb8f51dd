/*
 * Replaces the global operator new and delete, keeping the bytes now allocated in g_held and their
 * highest total in g_peak. A HeapPeak notes the current total as its base and pulls the shared
 * peak down to it, so growth() is how far the peak has risen since.
 */
#include "HeapPeak.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "support/System.h"

namespace {

std::atomic<std::size_t> g_held{0};
std::atomic<std::size_t> g_peak{0};

// The usable size counts both ways, so a block is taken off exactly as it was added.
void* take(std::size_t size) {
    // malloc(0) may return null, which the next line would take for exhausted memory.
    void* block = std::malloc(size ? size : 1);
    if (!block) throw std::bad_alloc();
    const std::size_t held = g_held += trawlet::testing::heapBlockSize(block);
    std::size_t peak = g_peak.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends once another thread has recorded at least
    // as much.
    while (held > peak && !g_peak.compare_exchange_weak(peak, held)) {
    }
    return block;
}

void give(void* block) noexcept {
    if (!block) return;
    g_held -= trawlet::testing::heapBlockSize(block);
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return take(size); }
void* operator new[](std::size_t size) { return take(size); }
void operator delete(void* block) noexcept { give(block); }
void operator delete[](void* block) noexcept { give(block); }
void operator delete(void* block, std::size_t) noexcept { give(block); }
void operator delete[](void* block, std::size_t) noexcept { give(block); }

namespace trawlet::testing {

HeapPeak::HeapPeak() : m_base(g_held.load()) { g_peak = m_base; }

std::size_t HeapPeak::growth() const { return g_peak.load() - m_base; }

}  // namespace trawlet::testing
