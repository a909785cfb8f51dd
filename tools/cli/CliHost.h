#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Arguments.h"
#include "RowPrinter.h"
#include "search/SearchHost.h"
#include "search/SearchedFile.h"

namespace trawlet::cli {

// The search host of the command-line tool: the options fixed for the whole run, no event
// loop, no status line, every hit handed to the printer as a row. It asks for the hit lines
// only for the grep format, and refuses to search the file that stdout writes into.
class CliHost : public search::SearchHost {
public:
    // color: whether the rows are coloured, so that the hit must be found in its line.
    CliHost(const Arguments& arguments, bool color, RowPrinter& printer);

    std::string searchText() override { return m_text; }
    bool caseSensitive() override { return m_caseSensitive; }
    bool wholeWord() override { return m_wholeWord; }
    bool searchSubfolders() override { return m_subfolders; }
    search::FileEncoding textEncoding() override { return m_encoding; }
    bool stopRequested() override { return false; }
    void setStatus(std::string_view) override {}
    void turn() override {}
    bool append(const search::Hit& hit) override;
    bool wantsLineText() const override { return m_wantsLineText; }
    bool appendWithText(const search::Hit& hit, std::string_view lineText) override;
    bool wantsFileIdentity() const override { return m_output.has_value(); }
    bool acceptFile(std::string_view file, const search::OpenedFile& opened) override;

    std::int64_t rows() const { return m_rows; }

private:
    // The row of a hit, numbered: the next row printed.
    Row rowOf(const search::Hit& hit);
    // Where the search text lies in the hit line: the position, or the byte after it where
    // the whole-word rule reports the space in front of the word.
    std::size_t hitStart(std::string_view lineText, std::int64_t position);

    std::string m_text;
    std::string m_foldedText;  // for telling the whole-word rules apart, made when needed
    bool m_subfolders, m_caseSensitive, m_wholeWord;
    search::FileEncoding m_encoding;
    bool m_wantsLineText;
    bool m_color;
    RowPrinter& m_printer;
    std::optional<search::FileIdentity> m_output;  // when stdout is a regular file
    std::int64_t m_rows = 0;
};

}  // namespace trawlet::cli
