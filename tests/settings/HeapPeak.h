#pragma once
// Watches the heap of this test binary (every operator new goes through HeapPeak.cpp), so that
// a test can show that the memory a call needs does not grow with the size of its input.
#include <cstddef>

namespace trawlet::testing {

class HeapPeak {
public:
    // Starts watching from here; one watcher at a time.
    HeapPeak();
    // The most bytes held at once since the watch began, beyond those held when it began.
    std::size_t growth() const;

private:
    std::size_t m_base;
};

}  // namespace trawlet::testing
