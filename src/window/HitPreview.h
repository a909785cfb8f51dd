#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class QString;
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
// The file is read by the search's own line reader, so the numbers agree. Every error of
// the file is dropped: what could not be read stays empty. Nothing is kept between calls.
void showHitPreview(QTextEdit* pane, const std::string& file, std::int64_t line);

// Opens `file` with the application the desktop associates with it; every outcome is ignored.
void openHitFile(const std::string& file);
// Opens the folder that holds `file` the same way (the desktop's file manager).
void openHitFolder(const std::string& file);
// The folder part of `file`: everything before its last separator, the root kept whole.
std::string folderOf(const std::string& file);

// The text of the 1-based line `line` of `file` as the preview shows it (the same reader,
// the same visible marks), without its indentation, cut to `maxCharacters` with "…" after
// it when longer. Empty when the file or the line cannot be read; errors are dropped.
QString hitLineText(const std::string& file, std::int64_t line, int maxCharacters);

}  // namespace trawlet::window
