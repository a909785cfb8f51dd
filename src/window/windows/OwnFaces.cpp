#include <QFontDatabase>
#include <QStringList>

#include "window/WindowFont.h"

// The faces are compiled into the window's static library; naming their initialiser keeps
// them in the link. It has to be declared outside any namespace.
static void loadFaceResource() { Q_INIT_RESOURCE(trawlet_fonts); }

namespace trawlet::window {

QStringList ownFaces() {
    static const QStringList families = [] {
        loadFaceResource();
        QStringList names;
        for (const char* file :
             {":/fonts/DejaVuSansCondensed.ttf", ":/fonts/DejaVuSansCondensed-Bold.ttf"}) {
            const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
            for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
                if (!names.contains(family)) names.append(family);
            }
        }
        return names;
    }();
    return families;
}

}  // namespace trawlet::window
