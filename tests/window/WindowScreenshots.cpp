// Not a test: makes the screenshots in docs/. A small search with its preview, in the window
// as it opens under a light or a dark desktop theme:
//   xvfb-run -s '-screen 0 1280x1024x24' build/WindowScreenshots docs/screenshot.png [dark]
// With "progress" after them, the status bar shows a save's progress as it looks while one
// runs, to see it without a save long enough to be caught; with "changed", the previewed file
// is changed after the search, so that the status bar says so.
#include <QApplication>
#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <string>

#include "DesktopTheme.h"
#include "platform/toolkit/TStringGrid.h"
#include "platform/toolkit/TsCheckBox.h"
#include "platform/toolkit/TsComboBox.h"
#include "platform/toolkit/TsDirectoryEdit.h"
#include "platform/toolkit/TsSpeedButton.h"
#include "settings/RecentSettings.h"
#include "support/TempTree.h"
#include "window/Startup.h"
#include "window/TForm1.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: WindowScreenshots OUTPUT.png [dark]\n");
        return 2;
    }
    const QString output = QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1]));
    bool dark = false, progress = false, changed = false;
    for (int i = 2; i < argc; ++i) {
        dark = dark || std::string(argv[i]) == "dark";
        progress = progress || std::string(argv[i]) == "progress";
        changed = changed || std::string(argv[i]) == "changed";
    }
    QApplication app(argc, argv);
    trawlet::window::startApplication();
    trawlet::testing::applyDesktopPalette(dark ? trawlet::testing::darkDesktopPalette()
                                               : trawlet::testing::lightDesktopPalette());

    trawlet::testing::TempTree tree;
    tree.add("recent.ini", "")
        .add("projekt/doc/navod.txt",
             "Trawlet\n"
             "\n"
             "Program najde zadaný text ve všech souborech složky a jejích podsložek.\n"
             "Zadejte cestu, masku souborů a hledaný text.\n"
             "Hledání spustíte tlačítkem s lupou nebo klávesou Enter.\n"
             "Tlačítko s křížkem nebo klávesa Esc hledání zastaví.\n"
             "\n"
             "Výsledky hledání se zobrazí v seznamu pod polem.\n")
        .add("projekt/doc/zmeny.txt",
             "Změny\n\n- rychlejší hledání ve velkých souborech\n- hledání celých slov\n")
        .add("projekt/poznamky/ukoly.txt",
             "Úkoly\n\n- zkusit hledání v síťové složce\n\n\n\n\n\n- hledání podle data?\n")
        .add("projekt/src/main.cpp",
             "// Spustí hledání ve všech složkách.\n"
             "void run(const Folders& folders)\n"
             "{\n"
             "\tfor (auto& f : folders)\n"
             "\t\tfind(f); // hledání\n"
             "}\n");
    trawlet::settings::setRecentIniPath(tree.path("recent.ini"));
    QDir::setCurrent(QString::fromStdString(tree.root()));

    trawlet::window::TForm1 form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) return 1;
    form.sDirectoryEdit->setText(QStringLiteral("projekt"));
    form.sCheckBoxSubDir->setChecked(true);
    form.sEditText->setEditText(QStringLiteral("hledání"));
    QTest::mouseClick(form.sSpeedButton2, Qt::LeftButton);
    TStringGrid* grid = form.StringGrid1;
    // The hit in the indented code: its preview keeps the line in the pane.
    const int row = grid->RowCount() - 2;
    const QPoint cell = grid->visualRect(grid->model()->index(row - 1, 1)).center();
    if (changed) {
        tree.add("projekt/src/main.cpp",
                 "// Změněno po hledání: o řádek víc.\n"
                 "// Spustí hledání ve všech složkách.\n"
                 "void run(const Folders& folders)\n"
                 "{\n"
                 "\tfor (auto& f : folders)\n"
                 "\t\tfind(f); // hledání\n"
                 "}\n");
    }
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell);
    QTest::qWait(50);
    if (progress) {
        auto* bar = form.findChild<QProgressBar*>(QStringLiteral("exportProgress"));
        auto* cancel = form.findChild<QPushButton*>(QStringLiteral("exportCancel"));
        if (!bar || !cancel) return 1;
        bar->setRange(0, 23'352'340);
        bar->setValue(9'120'311);
        bar->setFormat(QString::fromUtf8("9\u00a0120\u00a0311 z 23\u00a0352\u00a0340 řádků"));
        bar->show();
        cancel->show();
        QTest::qWait(50);
    }
    return form.grab().save(output) ? 0 : 1;
}
