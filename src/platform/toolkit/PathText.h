#pragma once
#include <QString>

#include <string>

// A path as the layer takes it and as a control shows it. The layer's paths are bytes: on
// POSIX the file system's own (Qt's file-name encoding keeps the bytes of a name that is not
// UTF-8), on Windows UTF-8 (the layer's calls are written over the wide-character API), never
// the ANSI code page that Qt's file-name encoding means there.
std::string pathBytes(const QString& text);
QString pathText(const std::string& bytes);
