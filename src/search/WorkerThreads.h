#pragma once
#include <functional>
#include <thread>

namespace trawlet::search {

// Starts one worker thread of a run (the read-ahead walker, its listing threads, the
// readers). Throws std::system_error, as std::thread does, where the system has no thread to
// spare (a user's or a container's bound on threads): the caller then does with fewer.
std::thread startWorker(std::function<void()> body);

// For tests, which cannot make the system refuse threads at a chosen moment: while set,
// `allowed` is asked before each worker start, and a start it refuses fails as the system's
// refusal does. Null (the default): every start is the system's to refuse.
void setWorkerStarts(std::function<bool()> allowed);

}  // namespace trawlet::search
