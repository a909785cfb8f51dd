#pragma once
#include <QByteArray>

#include <string>

namespace trawlet::window {

// The file: URI of an absolute path given as its bytes: every byte but the unreserved ones
// and '/' percent-encoded, so that a name that is not valid UTF-8 keeps its bytes.
QByteArray fileUri(const std::string& path);

}  // namespace trawlet::window
