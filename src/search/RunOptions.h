#pragma once
#include <chrono>
#include <cstdint>
#include <optional>

namespace trawlet::search {

// Where a run gives the event loop its turns. The points where it may give one are fixed:
// between lines, after a file, between folders during a long walk, and between read blocks
// inside a long line; the policy picks at which of them it does.
enum class TurnPolicy {
    // At a point only once RunOptions::turnInterval of work has passed since the last turn.
    // What the window runs with.
    TimeSliced,
    // At none: for a host without an event loop (the command-line tool).
    Never,
};

// The most readers a run works with, however many it is asked for.
inline constexpr unsigned kMostReaders = 64;

// How one run goes about its work; the results are the same whatever these say.
struct RunOptions {
    TurnPolicy turns = TurnPolicy::TimeSliced;
    std::chrono::nanoseconds turnInterval = std::chrono::milliseconds(10);  // TimeSliced only
    // Readers working ahead of the run (ReadAhead.h): 0 gives one per processor, 1 none, so
    // that everything runs on the host's thread.
    unsigned threads = 0;
    // The size of the pieces a large file is cut into when several readers scan it at once
    // (PieceScheduler::kPieceSize when 0); a test makes it small to split small files.
    std::uint64_t pieceSize = 0;
    // Threads listing folders for the walker ahead of the readers (ReadAheadPipeline); by
    // default, a few where there are many readers. A test sets it to have several with few.
    std::optional<unsigned> listers = std::nullopt;
};

}  // namespace trawlet::search
