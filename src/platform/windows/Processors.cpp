// usableProcessors on Windows: the processors of the process's affinity mask (in its
// processor group), fewer where a job object caps its processor time.
#include <windows.h>

#include <algorithm>
#include <bit>
#include <thread>

#include "platform/win32.h"

unsigned trawlet::platform::usableProcessors() {
    DWORD_PTR process = 0, system = 0;
    unsigned processors = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system))
        processors = static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
    if (processors == 0) processors = std::thread::hardware_concurrency();
    JOBOBJECT_CPU_RATE_CONTROL_INFORMATION rate{};
    if (::QueryInformationJobObject(nullptr, JobObjectCpuRateControlInformation, &rate, sizeof rate,
                                    nullptr) &&
        (rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_ENABLE) &&
        (rate.ControlFlags & JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP)) {
        // The rate is in hundredths of a percent of the whole machine.
        const unsigned all = std::max(1u, std::thread::hardware_concurrency());
        const unsigned capped = (rate.CpuRate * all + 9999) / 10000;
        processors = std::min(processors, std::max(capped, 1u));
    }
    return std::max(processors, 1u);
}
