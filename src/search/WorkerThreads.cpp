/*
 * Thread starts pass a replaceable check, which one mutex guards against being swapped while it
 * runs.
 */
#include "search/WorkerThreads.h"

#include <cerrno>
#include <mutex>
#include <system_error>
#include <utility>

namespace trawlet::search {

namespace {

std::mutex g_startsMutex;
std::function<bool()> g_allowed;

}  // namespace

std::thread startWorker(std::function<void()> body) {
    {
        // Still held during the g_allowed call, so that function must not call startWorker or
        // setWorkerStarts: the mutex is not recursive.
        std::lock_guard lock(g_startsMutex);
        if (g_allowed && !g_allowed())
            throw std::system_error(EAGAIN, std::generic_category(), "thread start refused");
    }
    return std::thread(std::move(body));
}

void setWorkerStarts(std::function<bool()> allowed) {
    std::lock_guard lock(g_startsMutex);
    g_allowed = std::move(allowed);
}

}  // namespace trawlet::search
