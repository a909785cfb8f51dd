// The file manager is asked over the session bus, by the interface the freedesktop.org file
// managers share (org.freedesktop.FileManager1.ShowItems: the items' URIs and a startup id).
#include "window/FileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QTimer>

#include <memory>

#include "window/FileUri.h"
#include "window/HitPreview.h"

namespace trawlet::window {

void showInFileManager(const std::string& file, QObject* context) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openHitFolder(file);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QString::fromLatin1(fileUri(file))} << QString();
    // Whichever comes first, the answer or the timer, settles it; the other then does
    // nothing. A file manager that the bus starts for the call may take longer than the
    // wait: then the folder is open already and the file manager shows the file as well.
    auto settled = std::make_shared<bool>(false);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), context);
    auto* timer = new QTimer(watcher);
    timer->setSingleShot(true);
    const auto fallBack = [file, settled] {
        if (*settled) return;
        *settled = true;
        openHitFolder(file);
    };
    QObject::connect(timer, &QTimer::timeout, context, fallBack);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, settled, fallBack] {
                         if (watcher->isError()) fallBack();
                         *settled = true;
                         watcher->deleteLater();
                     });
    timer->start(kFileManagerWaitMs);
}

}  // namespace trawlet::window
