// Must not compile: the engine and the settings code are built without Qt.
#include <QWidget>
