/*
 * Converts file names between Qt text and bytes in Qt's file name encoding.
 */
#include "platform/toolkit/PathText.h"

#include <QFile>

std::string pathBytes(const QString& text) { return QFile::encodeName(text).toStdString(); }

QString pathText(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}
