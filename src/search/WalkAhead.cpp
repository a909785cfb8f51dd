#include "search/WalkAhead.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/win32.h"
#include "search/ReaderRing.h"

namespace trawlet::search {

namespace {

// Steps the walker collects before it hands them over (it hands them over before it lists).
constexpr std::size_t kStepBatch = 64;
// Tries of a listing refused for want of descriptors, and how long the first waits for the
// descriptors let go of to be closed.
constexpr int kRefusedAttempts = 3;
constexpr std::chrono::milliseconds kClosesTakeAMoment{1};

}  // namespace

WalkAhead::WalkAhead(const std::string& folder, std::string_view mask, unsigned listers,
                     const std::atomic<bool>& closing, std::size_t descriptors,
                     StepChannel& channel, ReaderRing& ring, platform::ListingWay way,
                     bool onRunThread)
    : m_channel(channel), m_ring(ring), m_onRunThread(onRunThread),
      m_ahead(mask, listers, closing, descriptors),
      m_cursor(
          folder, mask, true, m_ahead.threads() > 0 ? &m_ahead : nullptr,
          std::clamp<std::size_t>(descriptors / 8, 2, WalkCursor::kHeldLevels),
          [this](int attempt) { return descriptorsRefused(attempt); }, std::move(way),
          // On the run's thread, each pass looks at the folder when the run gets there.
          onRunThread) {}

void WalkAhead::run() {
    for (;;) {
        StepChannel::Values values;
        if (!m_channel.waitToWalk(m_done, values)) return;
        walkOn(values);
        m_channel.handOver(m_batch, values.walk);
    }
}

bool WalkAhead::takeHere(WalkSteps& ahead) {
    // Whatever the run asks for is made now: what it took has all run.
    StepChannel::Values values = m_channel.valuesHere();
    walkOn(values);
    if (m_batch.empty()) return false;
    m_channel.takeMade(m_batch, ahead);
    return true;
}

void WalkAhead::walkOn(StepChannel::Values& values) {
    if (values.rewind) {
        m_ahead.clear();
        m_cursor.resume(std::move(values.rewind->position), values.rewind->value);
        m_done = false;
        m_answerDue = false;
    } else if (m_answerDue) {
        m_cursor.answer(values.subfolders);
        m_answerDue = false;
    }
    if (m_done) return;
    m_ahead.descend(values.subfolders);
    // On the run's thread one step at a time: the run then opens each file right after its
    // listing handed it out as a regular file, which spares the open a look of its own.
    const std::size_t most = m_onRunThread ? 1 : kStepBatch;
    bool answer = false;
    for (;;) {
        WalkStep step;
        step.kind = m_cursor.next();
        switch (step.kind) {
        case WalkCursor::Step::Folder: step.child = m_cursor.child(); break;
        case WalkCursor::Step::File:
            step.record =
                std::make_shared<ScanRecord>(m_cursor.takePath(), m_cursor.fileFolder(),
                                             values.options, m_cursor.fileRegularByListing());
            break;
        case WalkCursor::Step::Subfolders:
            step.assumed = values.subfolders;
            step.position = m_cursor.position();
            answer = true;
            break;
        case WalkCursor::Step::Done: m_done = true; break;
        }
        const bool listsNext = step.kind != WalkCursor::Step::File;
        m_batch.push_back(std::move(step));
        if (listsNext || m_batch.size() >= most) break;
    }
    if (!answer) return;
    if (m_onRunThread)
        m_answerDue = true;
    else
        m_cursor.answer(values.subfolders);
}

bool WalkAhead::descriptorsRefused(int attempt) {
    if (attempt >= kRefusedAttempts) return false;
    // What was listed ahead holds descriptors until the walk gets there: it is listed again.
    m_ahead.clear();
    // Every step handed over was made before this listing: the run runs them all.
    if (!m_channel.waitAllRun()) return false;
    // Files the run took before any reader got to them wait in the ring for one, holding
    // their folders: the run has run them all.
    m_ring.clear();
    // The run lets go of a step's folder a moment after it says it ran it, and a reader of
    // its own table closes the run's copies some time later.
    std::this_thread::sleep_for(kClosesTakeAMoment * (attempt + 1));
    platform::closeLeftDescriptors();
    return true;
}

}  // namespace trawlet::search
