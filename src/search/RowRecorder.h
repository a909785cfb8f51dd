#pragma once
#include <cstdint>
#include <string_view>

#include "search/HitSink.h"
#include "search/ScanRecord.h"

namespace trawlet::search {

// What a worker's scanner reports to: collects the hit rows (with what the run's host wants
// of them besides: their lines' text, their context starts) and how far the scan has got.
// After every row, collected() lets the worker hand the rows on or wait, and says whether the
// scan goes on.
class RowRecorder : public HitSink {
public:
    explicit RowRecorder(RowExtras extras) : m_extras(extras) {}

    void reached(LineNumber line) override { lineReached = line.value(); }
    bool append(const Hit& hit) override {
        rows.rows.push_back({hit.line.value(), hit.position.value(), 0, hit.contextStart});
        return collected();
    }
    bool wantsLineText() const override { return m_extras.lineTexts; }
    bool wantsContextStarts() const override { return m_extras.contextStarts; }
    bool appendWithText(const Hit& hit, std::string_view text) override {
        rows.rows.push_back({hit.line.value(), hit.position.value(),
                             static_cast<std::uint32_t>(text.size()), hit.contextStart});
        rows.texts.append(text);
        return collected();
    }

    ScanRows rows;                 // found and not yet handed on
    std::int64_t lineReached = 1;  // the line the scan is in, counted from its first line

protected:
    virtual bool collected() = 0;

private:
    const RowExtras m_extras;
};

}  // namespace trawlet::search
