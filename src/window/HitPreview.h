#pragma once
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "search/FileEncoding.h"
#include "search/SearchedFile.h"

class QTextEdit;

namespace trawlet::window {

// What the preview pane can hold of one file line, in bytes. A longer line is cut here and
// ends in a visible mark, so that a line of many megabytes still previews at once.
inline constexpr std::size_t kPreviewLineCapacity = 32 * 1024;
// The hit line is highlighted over at most this many characters from its start.
inline constexpr int kHighlightLength = 4096;

// Fills `pane` with seven lines of `file` (raw bytes of its name, as the search built it)
// around the 1-based line `line`: three before it (fewer near the start), the line itself in
// red bold, and the lines after it; line 0 stands for "no hit" (the trailing empty row).
// The file is read by the search's own line reader, so the numbers agree, and with the
// search's encoding option (DecodedText), so that a decoded line shows decoded. Every error
// of the file is dropped: what could not be read stays empty. Nothing is kept between calls.
void showHitPreview(QTextEdit* pane, const std::string& file, std::int64_t line,
                    search::FileEncoding encoding = search::FileEncoding::Bytes);

// The parts of a preview, for HitPreviewer, which reads far into big files off the window's
// thread and resumes near a hit at a line start it has passed before.

inline constexpr int kPaneLines = 7;

// The pane's lines as read, before they reach a pane.
struct PaneLine {
    QString text;      // as the pane shows it (visible marks for control bytes)
    bool cut = false;  // the file line went on beyond kPreviewLineCapacity
};
struct PaneLines {
    std::array<PaneLine, kPaneLines> lines;
    int hit = 0;  // which of them is the hit line
};
// The pane line that shows 1-based line `hitLine` (0: none).
int hitPaneLine(std::int64_t hitLine);
// Fills `pane` with `lines`, as showHitPreview does.
void showPaneLines(QTextEdit* pane, const PaneLines& lines);

// Where a line begins: its 1-based number and its offset in bytes from the file's start.
struct LineStart {
    std::int64_t line = 1;
    std::uint64_t offset = 0;
};
// Where to begin reading, told the file's stamp as it was opened (none: not regular, or
// the layer cannot tell); no function: from the start.
using StartAt = std::function<LineStart(const std::optional<search::FileStamp>& opened)>;
// What the window's thread reads of a file for a preview or a tool tip at most: a
// millisecond or so from the page cache, a few from a disk. Beyond it the previewer's thread
// reads, and a tip is left out.
constexpr std::uint64_t kWindowReadBudget = 1 << 20;
struct PreviewLimits {
    // Bytes the read may take; beyond them it gives up, before it reads another block.
    std::uint64_t budget = std::numeric_limits<std::uint64_t>::max();
    // Asked before every block read: true gives up.
    std::function<bool()> cancelled;
    // A line start passed is noted at most this often, in bytes (0: none is).
    std::uint64_t noteEvery = 0;
};
struct PreviewRead {
    PaneLines lines;
    std::optional<search::FileStamp> stamp;  // as opened; none when it was not
    bool complete = false;                   // false: it gave up, `lines` are empty
    std::vector<LineStart> passed;           // line starts noted on the way, in order
};
// The seven lines around `hitLine` of `file`, by the line reader's rules, from where
// `startAt` says (a line start of the same file's same content, or the start): the same
// lines whatever the start. The file is opened as showHitPreview opens it; every error of the
// file is dropped as there. A decoded read (encoding not Bytes) notes no line start (the
// offsets of its lines are not those of the raw file), and begins at the file's start where
// the file is UTF-16, whose lines are not those of its raw bytes.
PreviewRead readPaneLines(const std::string& file, std::int64_t hitLine, const StartAt& startAt,
                          const PreviewLimits& limits,
                          search::FileEncoding encoding = search::FileEncoding::Bytes);

// Opens `file` with the application the desktop associates with it; every outcome is ignored.
void openHitFile(const std::string& file);
// Opens the folder that holds `file` the same way (the desktop's file manager).
void openHitFolder(const std::string& file);
// The folder part of `file`: everything before its last separator, the root kept whole.
std::string folderOf(const std::string& file);

// The text of the 1-based line `line` of `file` as the preview shows it (the same reader,
// the same visible marks), without its indentation, cut to `maxCharacters` with "…" after
// it when longer. Empty when the file or the line cannot be read; errors are dropped.
QString hitLineText(const std::string& file, std::int64_t line, int maxCharacters,
                    search::FileEncoding encoding = search::FileEncoding::Bytes);

}  // namespace trawlet::window
