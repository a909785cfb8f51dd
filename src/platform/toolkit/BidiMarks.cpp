/*
 * Counts the bidirectional controls in a text, then rebuilds it only if there are some; both
 * passes share one test, so count and replacements agree.
 */
#include "platform/toolkit/BidiMarks.h"

#include <algorithm>

bool isBidiControl(char16_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

QString withBidiMarks(const QString& text) {
    // Most texts hold none: they are handed back without a copy.
    const auto controls = std::count_if(text.cbegin(), text.cend(),
                                        [](QChar c) { return isBidiControl(c.unicode()); });
    if (controls == 0) return text;
    QString marked;
    // The mark for U+202E takes 8 characters in place of 1, so each control adds exactly 7.
    marked.reserve(text.size() + controls * 7);
    for (const QChar c : text) {
        if (isBidiControl(c.unicode())) {
            // Zero padding gives 061C, not 61C, which keeps every mark at that length.
            marked += QStringLiteral("<U+%1>")
                          .arg(static_cast<uint>(c.unicode()), 4, 16, QLatin1Char('0'))
                          .toUpper();
        } else {
            marked += c;
        }
    }
    return marked;
}
