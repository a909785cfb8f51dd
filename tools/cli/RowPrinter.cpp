#include "RowPrinter.h"

#include <algorithm>
#include <charconv>

namespace trawlet::cli {

namespace {

constexpr std::size_t kCapacity = std::size_t{1} << 20;
// The longest row beyond its path and its text: four numbers and the colour sequences.
constexpr std::size_t kRowOverhead = 256;

// Select Graphic Rendition, then erase to the end of the line, as grep writes them, so that
// a coloured stretch that a terminal wraps does not paint the rest of the next line.
constexpr std::string_view kPathColor = "\33[35m\33[K";
constexpr std::string_view kNumberColor = "\33[32m\33[K";
constexpr std::string_view kSeparatorColor = "\33[36m\33[K";
constexpr std::string_view kHitColor = "\33[01;31m\33[K";
constexpr std::string_view kColorEnd = "\33[m\33[K";

}  // namespace

RowPrinter::RowPrinter(RowStyle style, bool eachRow)
    : m_style(style), m_eachRow(eachRow),
      m_buffer(std::make_unique_for_overwrite<char[]>(kCapacity)), m_capacity(kCapacity) {}

void RowPrinter::print(const Row& row) {
    makeRoom(row.path.size() + row.lineText.size() + kRowOverhead);
    if (m_style.format == Format::Table) {
        number(row.number);
        append('\t');
        pathAndItsEnd(row.path, '\t');
        number(row.line);
        append('\t');
        number(row.position);
    } else {
        pathAndItsEnd(row.path, ':');
        number(row.line);
        separator(':');
        number(row.position);
        separator(':');
        const std::string_view text = row.lineText;
        const std::size_t start = std::min(row.hitStart, text.size());
        const std::size_t length = std::min(row.hitLength, text.size() - start);
        if (m_style.color && length > 0) {
            append(text.substr(0, start));
            coloured(kHitColor, text.substr(start, length));
            append(text.substr(start + length));
        } else {
            append(text);
        }
    }
    append('\n');
    if (m_eachRow) flush();
}

void RowPrinter::flush() {
    const std::string_view rows(m_buffer.get(), m_size);
    m_size = 0;
    OutputFailure failure;
    if (!writeOut(rows, failure)) throw OutputError(std::move(failure));
}

void RowPrinter::makeRoom(std::size_t bytes) {
    if (m_size + bytes <= m_capacity) return;
    flush();
    if (bytes > m_capacity) {
        m_buffer = std::make_unique_for_overwrite<char[]>(bytes);
        m_capacity = bytes;
    }
}

void RowPrinter::append(std::string_view bytes) {
    std::memcpy(m_buffer.get() + m_size, bytes.data(), bytes.size());
    m_size += bytes.size();
}

void RowPrinter::appendNumber(std::int64_t value) {
    char* at = m_buffer.get() + m_size;
    m_size = static_cast<std::size_t>(std::to_chars(at, at + 24, value).ptr - m_buffer.get());
}

void RowPrinter::coloured(std::string_view color, std::string_view bytes) {
    append(color);
    append(bytes);
    append(kColorEnd);
}

void RowPrinter::separator(char c) {
    if (m_style.color) {
        coloured(kSeparatorColor, std::string_view(&c, 1));
    } else {
        append(c);
    }
}

void RowPrinter::number(std::int64_t value) {
    if (m_style.color) append(kNumberColor);
    appendNumber(value);
    if (m_style.color) append(kColorEnd);
}

void RowPrinter::pathAndItsEnd(std::string_view path, char end) {
    if (m_style.color) {
        coloured(kPathColor, path);
    } else {
        append(path);
    }
    // The NUL that stands in for the separator is never coloured: readers split on it.
    if (m_style.nullAfterPath) {
        append('\0');
    } else if (end == ':') {
        separator(end);
    } else {
        append(end);
    }
}

}  // namespace trawlet::cli
