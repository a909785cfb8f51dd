#pragma once
// A search host for tests: records rows as text, statuses and turns, and runs a scripted
// action at a chosen turn (press Stop, change an option, delete a file).
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "search/RunOptions.h"
#include "search/SearchHost.h"
#include "search/SearchWay.h"
#include "support/TempTree.h"

namespace trawlet::testing {

class FakeHost : public search::SearchHost {
public:
    std::string text;
    bool caseOn = false;
    bool wordOn = false;
    bool subfoldersOn = false;
    bool stop = false;
    bool lineTextOn = false;  // ask for the hit lines: rows then end in " [text]"
    search::FileEncoding encoding = search::FileEncoding::Bytes;

    std::string rows;  // "N file line pos\n" per row, file relative to `root` when set
    std::string root;
    std::vector<std::string> statuses;
    int turns = 0;
    int textReads = 0;
    int subfolderReads = 0;
    std::map<int, std::function<void()>> atTurn;     // turn number (1-based) -> action
    std::function<void(std::int64_t row)> onResult;  // after a row is recorded
    std::int64_t endFileAtRow = 0;                   // the row after which append says not to go on

    std::string searchText() override {
        ++textReads;
        return text;
    }
    bool caseSensitive() override { return caseOn; }
    bool wholeWord() override { return wordOn; }
    search::FileEncoding textEncoding() override { return encoding; }
    bool searchSubfolders() override {
        ++subfolderReads;
        return subfoldersOn;
    }
    bool stopRequested() override { return stop; }
    void setStatus(std::string_view status) override { statuses.emplace_back(relative(status)); }
    void turn() override {
        ++turns;
        if (auto it = atTurn.find(turns); it != atTurn.end()) it->second();
    }
    bool append(const search::Hit& hit) override { return addRow(hit, ""); }
    bool wantsLineText() const override { return lineTextOn; }
    bool appendWithText(const search::Hit& hit, std::string_view line) override {
        return addRow(hit, " [" + std::string(line) + "]");
    }
    std::int64_t rowCount() const { return m_rowCount; }

    std::string statusText() const {
        std::string all;
        for (const auto& s : statuses) all += s + "\n";
        return all;
    }

private:
    bool addRow(const search::Hit& hit, const std::string& tail) {
        ++m_rowCount;
        rows += std::to_string(m_rowCount) + " " + relative(hit.file) + " " +
                std::to_string(hit.line.value()) + " " + std::to_string(hit.position.value()) +
                tail + "\n";
        if (onResult) onResult(m_rowCount);
        return m_rowCount != endFileAtRow;
    }
    std::string relative(std::string_view s) const { return relativeTo(root, s); }
    std::int64_t m_rowCount = 0;
};

}  // namespace trawlet::testing
