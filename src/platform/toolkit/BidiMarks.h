#pragma once
#include <QString>

// The bidirectional controls (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069)
// are drawn as nothing, yet they reorder the text around them: a file named
// "invoice" U+202E "gnp.sh" would show as "invoicehs.png". Wherever the window shows text
// from outside (file names, file lines, the status line) it passes it through here, which
// replaces each control by a visible mark naming its code, "<U+202E>"; every other
// character, right-to-left letters included, stays as it is. Display only: the names the
// program searches and opens are never changed.
bool isBidiControl(char16_t c);
QString withBidiMarks(const QString& text);
