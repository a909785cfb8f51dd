#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Trawlet 1.0");
    window.resize(670, 406);
    window.show();
    return app.exec();
}
