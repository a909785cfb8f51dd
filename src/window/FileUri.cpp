#include "window/FileUri.h"

namespace trawlet::window {

QByteArray fileUri(const std::string& path) {
    return "file://" + QByteArray::fromStdString(path).toPercentEncoding("/");
}

}  // namespace trawlet::window
