#pragma once
#include <chrono>
#include <condition_variable>

namespace trawlet::search {

// Waits on `changed` with `lock` held until ready(), for at most `longest` (forever when
// negative); true when ready.
template <typename Lock, typename Ready>
bool waitUntil(std::condition_variable& changed, Lock& lock, std::chrono::nanoseconds longest,
               Ready ready) {
    if (longest.count() < 0) {
        changed.wait(lock, ready);
        return true;
    }
    return changed.wait_for(lock, longest, ready);
}

// Looks at ready() for a few microseconds, the time a worker takes for a small file; true
// when it came true. Cheaper than a sleep and a wake-up where the answer is that close.
template <typename Ready>
bool spinUntil(Ready ready) {
    for (int i = 0; i < 1024; ++i) {
        if (ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    return ready();
}

}  // namespace trawlet::search
