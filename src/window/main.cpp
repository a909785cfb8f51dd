// The program's start and end: the application object with its title, the one window, and
// the event loop until that window is closed. Nothing is saved at the end.
#include <QApplication>

#include "platform/Folders.h"
#include "platform/win32.h"
#include "window/Startup.h"
#include "window/TForm1.h"

int main(int argc, char** argv) {
    // Before the toolkit starts threads of its own: a table grown under the search's readers
    // costs each of them a wait.
    trawlet::platform::reserveDescriptorTable();
    QApplication app(argc, argv);
    trawlet::window::startApplication();
    trawlet::window::TForm1 form;
    form.show();
    app.exec();
    return 0;
}
