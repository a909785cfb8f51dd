// How many readers a run takes by default where the process may use only some processors.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <thread>

#include "search/ReadAhead.h"

using trawlet::search::readAheadReaders;
using trawlet::search::RunOptions;

TEST(ReadAheadReaders, OnePerProcessorTheProcessMayUse) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    const unsigned everywhere = readAheadReaders(RunOptions{});
    const struct {
        const char* name;
        int processors;
    } kCases[] = {{"one", 1}, {"two", 2}, {"four", 4}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A mask of more processors than the process has cannot be set.
        if (CPU_COUNT(&all) < c.processors) continue;
        // A mask of the first processors the process has, on a thread of its own, as
        // taskset sets it for a whole process.
        cpu_set_t some;
        CPU_ZERO(&some);
        for (int cpu = 0, taken = 0; taken < c.processors; ++cpu)
            if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &some), ++taken;
        unsigned readers = 0;
        std::thread([&] {
            if (::sched_setaffinity(0, sizeof some, &some) == 0)
                readers = readAheadReaders(RunOptions{});
        }).join();
        // A quota of processor time allows as many under every mask, if it allows fewer.
        EXPECT_EQ(readers, std::min(static_cast<unsigned>(c.processors), everywhere));
        EXPECT_EQ(readAheadReaders(RunOptions{.threads = 3}), 3u);
    }
}
