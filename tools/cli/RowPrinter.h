#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>
#include <utility>

#include "Arguments.h"
#include "Console.h"

namespace trawlet::cli {

// Raised when stdout refuses the rows (a closed pipe, a full disk); says why.
class OutputError : public std::exception {
public:
    explicit OutputError(OutputFailure failure) : m_failure(std::move(failure)) {}
    const OutputFailure& failure() const { return m_failure; }
    const char* what() const noexcept override { return "write error"; }

private:
    OutputFailure m_failure;
};

// How the rows look: the format, the byte after the path, and whether they are coloured.
struct RowStyle {
    Format format = Format::Table;
    bool nullAfterPath = false;
    bool color = false;
};

// One hit as the rows show it. lineText is the hit line's first bytes (grep format only);
// the hit's bytes in it are [hitStart, hitStart + hitLength), clipped to what is there.
struct Row {
    std::int64_t number = 0;
    std::string_view path;
    std::int64_t line = 0;
    std::int64_t position = 0;
    std::string_view lineText;
    std::size_t hitStart = 0;
    std::size_t hitLength = 0;
};

// Formats the rows and writes them to stdout: at once after every row when
// eachRow is set (a terminal, where someone watches them arrive), else in large blocks.
// Colours are grep's defaults: the path magenta, the numbers green, the separators cyan,
// the hit bold red. A write that fails throws OutputError; what was not written is dropped.
class RowPrinter {
public:
    RowPrinter(RowStyle style, bool eachRow);

    void print(const Row& row);
    void flush();  // throws OutputError

private:
    // Each row makes room for itself first, so that the appends need no checks.
    void makeRoom(std::size_t bytes);
    void append(std::string_view bytes);
    void append(char c) { m_buffer[m_size++] = c; }
    void appendNumber(std::int64_t value);
    void coloured(std::string_view color, std::string_view bytes);
    void separator(char c);
    void number(std::int64_t value);
    void pathAndItsEnd(std::string_view path, char separator);

    RowStyle m_style;
    bool m_eachRow;
    // Left uninitialised: m_size bytes wait in it, of m_capacity.
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_capacity;
    std::size_t m_size = 0;
};

}  // namespace trawlet::cli
