/*
 * Says yes when nothing was shown yet or the interval has passed since.
 */
#include "window/ShowClock.h"

#include <utility>

namespace trawlet::window {

ShowClock::ShowClock(std::chrono::nanoseconds interval, Now now)
    : m_interval(interval), m_now(std::move(now)) {}

bool ShowClock::due() {
    const TimePoint now = m_now();
    // A refusal leaves m_shown alone, so frequent turns cannot postpone the next yes.
    if (m_shown && now - *m_shown < m_interval) return false;
    m_shown = now;
    return true;
}

}  // namespace trawlet::window
