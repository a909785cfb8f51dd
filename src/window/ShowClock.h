#pragma once
#include <chrono>
#include <functional>
#include <optional>

namespace trawlet::window {

// Tells the window when the rows and the status text that a run has given since they last
// reached the screen are due there: at the run's first turn, then at the first turn once the
// interval has passed since they last did. A repaint of the grid and the status bar costs
// more than most turns' work, and the eye cannot tell 40 ms from every turn. The time is the
// steady clock's unless a test hands in a clock of its own, so that what a turn shows does
// not hang on how fast the machine runs. Owned by TForm1, asked at each turn of a run.
class ShowClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Now = std::function<TimePoint()>;

    static constexpr std::chrono::milliseconds kInterval{40};

    explicit ShowClock(
        std::chrono::nanoseconds interval = kInterval,
        Now now = [] { return std::chrono::steady_clock::now(); });

    // A run starts: its first turn shows.
    void restart() { m_shown.reset(); }
    // At a turn: whether to show now. A yes counts as shown, so the next is due an interval
    // from now.
    bool due();

private:
    std::chrono::nanoseconds m_interval;
    Now m_now;
    std::optional<TimePoint> m_shown;  // when the rows and the status last reached the screen
};

}  // namespace trawlet::window
