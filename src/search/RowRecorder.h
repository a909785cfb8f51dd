#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "search/ScanRecord.h"
#include "search/SearchHost.h"

namespace trawlet::search {

// What a worker's scanner reports to: it answers with the options the work was made with,
// passes statuses and turns over, and collects the hit rows (with their lines' text for a
// run whose host shows them) and how far the scan has got. After every row, collected()
// lets the worker hand the rows on or wait; stopRequested() says whether it still goes on.
class RowRecorder : public SearchHost {
public:
    RowRecorder(const ScanOptions& options, RowExtras extras)
        : m_options(options), m_extras(extras) {}

    std::string searchText() override { return m_options.text; }
    bool caseSensitive() override { return m_options.caseSensitive; }
    bool wholeWord() override { return m_options.wholeWord; }
    FileEncoding textEncoding() override { return m_options.encoding; }
    bool searchSubfolders() override { return false; }
    void setStatus(std::string_view) override {}
    void turn() override {}
    void reached(std::int64_t line) override { lineReached = line; }
    void append(std::string_view file, std::int64_t line, std::int64_t position) override {
        appendAt(file, line, position, 0);
    }
    void appendAt(std::string_view, std::int64_t line, std::int64_t position,
                  std::uint64_t contextStart) override {
        rows.rows.push_back({line, position, 0, contextStart});
        collected();
    }
    bool wantsLineText() const override { return m_extras.lineTexts; }
    bool wantsContextStarts() const override { return m_extras.contextStarts; }
    void appendWithText(std::string_view, std::int64_t line, std::int64_t position,
                        std::string_view text) override {
        rows.rows.push_back({line, position, static_cast<std::uint32_t>(text.size()), 0});
        rows.texts.append(text);
        collected();
    }

    ScanRows rows;                 // found and not yet handed on
    std::int64_t lineReached = 1;  // the line the scan is in, counted from its first line

protected:
    virtual void collected() = 0;

private:
    const ScanOptions& m_options;
    const RowExtras m_extras;
};

}  // namespace trawlet::search
