// usableProcessors on Linux: the affinity mask, then the processor time quota of the
// process's control groups (version 2, every level up to the root, or version 1).
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>

#include "platform/win32.h"

namespace {

// A quota of `quota` microseconds of processor time every `period`, as processors, rounded
// up; 0 for none.
unsigned processorsOf(double quota, double period) {
    if (quota <= 0 || period <= 0) return 0;
    return static_cast<unsigned>(std::max(1.0, std::ceil(quota / period)));
}

// The smallest quota of a version 2 group and every group above it: "max 100000" is none.
unsigned unifiedQuota(std::string group) {
    unsigned least = 0;
    for (;;) {
        std::ifstream limit("/sys/fs/cgroup" + group + "/cpu.max");
        std::string quota;
        double period = 0;
        if (limit >> quota >> period && quota != "max") {
            if (const unsigned n = processorsOf(std::stod(quota), period); n)
                least = least ? std::min(least, n) : n;
        }
        if (group.empty() || group == "/") return least;
        group.resize(group.rfind('/'));
    }
}

unsigned groupQuota() {
    std::ifstream groups("/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        // hierarchy-id:controllers:path
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (controllers.empty()) return unifiedQuota(path);
        if (("," + controllers + ",").find(",cpu,") != std::string::npos) {
            for (const char* mount : {"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu"}) {
                std::ifstream quota(std::string(mount) + path + "/cpu.cfs_quota_us");
                std::ifstream period(std::string(mount) + path + "/cpu.cfs_period_us");
                double q = 0, p = 0;
                if (quota >> q && period >> p) return processorsOf(q, p);
            }
        }
    }
    return 0;
}

}  // namespace

unsigned trawlet::platform::usableProcessors() {
    unsigned processors = 0;
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (::sched_getaffinity(0, sizeof mask, &mask) == 0) processors = CPU_COUNT(&mask);
    if (processors == 0) processors = std::thread::hardware_concurrency();
    try {
        if (const unsigned quota = groupQuota(); quota) processors = std::min(processors, quota);
    } catch (const std::exception&) {
        // An unreadable quota is no quota.
    }
    return std::max(processors, 1u);
}
