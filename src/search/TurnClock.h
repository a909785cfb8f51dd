#pragma once
#include <chrono>

namespace trawlet::search {

// Tells the time-sliced run when the event loop is due a turn: once `interval` of work has
// passed since the last turn. The longest interval means never, and then no clock is read
// at all, so a host without an event loop pays nothing for it. Owned by the walk of one run
// and handed to the block scanner of each file; tests derive from it to make every line end
// a due turn.
class TurnClock {
public:
    static constexpr std::chrono::nanoseconds kNever = std::chrono::nanoseconds::max();

    explicit TurnClock(std::chrono::nanoseconds interval)
        : m_interval(interval), m_last(std::chrono::steady_clock::now()) {}
    virtual ~TurnClock() = default;

    virtual bool due() {
        if (m_interval == kNever) return false;
        return std::chrono::steady_clock::now() - m_last >= m_interval;
    }
    // A turn was given: the next is due `interval` from now.
    virtual void reset() {
        if (m_interval == kNever) return;
        m_last = std::chrono::steady_clock::now();
    }

private:
    std::chrono::nanoseconds m_interval;
    std::chrono::steady_clock::time_point m_last;
};

}  // namespace trawlet::search
