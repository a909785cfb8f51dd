/*
 * Converts paths between Qt text and UTF-8 bytes, whatever the code page.
 */
#include "platform/toolkit/PathText.h"

std::string pathBytes(const QString& text) { return text.toUtf8().toStdString(); }

QString pathText(const std::string& bytes) { return QString::fromStdString(bytes); }
