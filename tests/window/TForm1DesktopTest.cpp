// The main window as a desktop user meets it, on the offscreen platform: the skin's colours
// whatever the desktop's theme, the preview's tab stops, cut cells and their tooltips, the
// keys, the names a screen reader reads, copying and saving the rows through the keys and the
// list's context menu, the count of what was found, and where the window opens.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>

#include "DesktopTheme.h"
#include "FakeDesktop.h"
#include "FakeOpener.h"
#include "FormHarness.h"
#include "platform/toolkit/TStringGrid.h"
#include "platform/toolkit/TsCheckBox.h"
#include "platform/toolkit/TsComboBox.h"
#include "platform/toolkit/TsDirectoryEdit.h"
#include "platform/toolkit/TsLabel.h"
#include "platform/toolkit/TsLabelFX.h"
#include "platform/toolkit/TsRichEdit.h"
#include "platform/toolkit/TsSpeedButton.h"
#include "platform/toolkit/TsStatusBar.h"
#include "settings/RecentSettings.h"
#include "support/Modal.h"
#include "support/System.h"
#include "support/TempTree.h"
#include "window/Startup.h"

using trawlet::testing::addRunModes;
using trawlet::testing::AtTurn;
using trawlet::testing::BoxCatcher;
using trawlet::testing::contents;
using trawlet::testing::kRunModes;
using trawlet::testing::makeForm;
using trawlet::testing::q;
using trawlet::testing::rowsShown;
using trawlet::testing::RunMode;
using trawlet::testing::TempTree;
using trawlet::testing::TurnWatch;
using trawlet::window::TForm1;

namespace {

// Contrast as the accessibility guidelines define it: 1 for equal colours, 21 for black on
// white; 4.5 is their least for small text.
double luminance(const QColor& c) {
    const auto linear = [](int value) {
        const double v = value / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How well the text drawn in `image` stands out: the contrast between its most common
// colour, the background, and the colour furthest from it, the core of the letters.
double textContrast(const QImage& image) {
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) std::tie(background, most) = std::tuple(it.key(), it.value());
    }
    double best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrast(QColor(it.key()), QColor(background)));
    return best;
}

void showTooltipAt(QWidget* viewport, const QPoint& at) {
    QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &help);
}

// The shown tooltip as plain text (it is shown as escaped rich text).
QString tooltipText() {
    if (!QToolTip::isVisible()) return QStringLiteral("(none)");
    QTextDocument document;
    document.setHtml(QToolTip::text());
    return document.toPlainText();
}

// What `widget` shows in `area` (its own coordinates; all of it by default), as its window
// draws it: backgrounds that shine through a transparent label included.
QImage shown(QWidget* widget, QRect area = QRect()) {
    if (area.isNull()) area = widget->rect();
    QWidget* window = widget->window();
    return window->grab(QRect(widget->mapTo(window, area.topLeft()), area.size())).toImage();
}

QWidget* shownTooltip() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->inherits("QTipLabel") && widget->isVisible()) return widget;
    return nullptr;
}

QPoint cellCentre(TStringGrid* grid, int column, int row) {
    return grid->visualRect(grid->model()->index(row - 1, column)).center();
}

// Opens the list's context menu as a right-click on `row` does (0: below the rows).
QMenu* menuOn(TStringGrid* grid, int row) {
    const QPoint at =
        row > 0 ? cellCentre(grid, 1, row) : QPoint(40, grid->viewport()->height() - 2);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid->viewport(), &event);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

QAction* item(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions())
        if (action->text() == text) return action;
    return nullptr;
}

void choose(TStringGrid* grid, int row, const QString& text) {
    QMenu* menu = menuOn(grid, row);
    QVERIFY(menu);
    QAction* action = item(menu, text);
    QVERIFY2(action && action->isEnabled(), qPrintable(text));
    menu->close();
    action->trigger();
}

// Accepts the next save dialog with `path` once it is up.
void answerSaveDialogWith(const QString& path) {
    trawlet::testing::whenModal<QFileDialog>([path](QFileDialog* dialog) {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Uložit výsledky"));
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

}  // namespace

class TForm1DesktopTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempTree> m_home;  // where this test's recent.ini lives
    std::unique_ptr<BoxCatcher> m_catcher;

    // The window after a search for `text` in `tree` (sub-folders too), row 1 previewed.
    // In `mode`'s way, when given.
    std::unique_ptr<TForm1> searched(const TempTree& tree, const char* text = "dog",
                                     const RunMode* mode = nullptr) {
        auto form = mode ? makeForm(*mode) : makeForm();
        QApplication::setActiveWindow(form.get());
        if (!QTest::qWaitForWindowActive(form.get())) qWarning("window not active");
        form->sDirectoryEdit->setText(q(tree.root()));
        form->sCheckBoxSubDir->setChecked(true);
        form->sEditText->setEditText(QString::fromUtf8(text));
        QTest::mouseClick(form->sSpeedButton2, Qt::LeftButton);
        TStringGrid* grid = form->StringGrid1;
        if (grid->RowCount() > 2)
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, 1, 1));
        grid->setFocus();
        return form;
    }

    // The part of the window, a dialog or a popup where a text of `control` is drawn.
    QImage textOf(TForm1& form, const QString& control) {
        TStringGrid* grid = form.StringGrid1;
        const auto cell = [&](int column, int row) {
            const QRect rect = grid->visualRect(grid->model()->index(row - 1, column));
            return shown(grid->viewport(), rect.adjusted(1, 1, -2, -2));
        };
        if (control == "label") return shown(form.sLabel1);
        if (control == "check box") {
            TsCheckBox* box = form.sCheckBoxSubDir;
            QStyleOptionButton option;
            option.initFrom(box);
            option.text = box->text();
            return shown(box,
                         box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box));
        }
        if (control == "folder edit") {
            QWidget* edit = form.sDirectoryEdit;
            return shown(edit, edit->rect().adjusted(3, 3, -edit->height() - 2, -3));
        }
        if (control == "mask box")
            return shown(form.sComboBoxMask, form.sComboBoxMask->rect().adjusted(3, 3, -22, -3));
        if (control == "grid row") return cell(1, 2);
        if (control == "marked grid row") return cell(1, 1);
        if (control == "running number") return cell(0, 2);
        if (control == "grid header") {
            QHeaderView* header = grid->horizontalHeader();
            return shown(header->viewport(),
                         QRect(header->sectionViewportPosition(1) + 1, 1,
                               header->sectionSize(1) - 3, header->height() - 3));
        }
        if (control == "preview") {  // its first line, before the hit
            QWidget* pane = form.sRichEdit1->viewport();
            return shown(pane, QRect(0, 0, pane->width(), 18));
        }
        if (control == "status bar")
            return shown(form.sStatusBar1, QRect(0, 2, 200, form.sStatusBar1->height() - 4));
        if (control == "link label") return shown(form.sLabelFX1);
        if (control == "cell tooltip") {
            showTooltipAt(grid->viewport(), cellCentre(grid, 1, 2));
            QWidget* tip = shownTooltip();
            if (!tip) return {};
            const QImage image = shown(tip, tip->rect().adjusted(2, 2, -2, -2));
            QToolTip::hideText();
            return image;
        }
        if (control == "context menu") {
            QMenu* menu = menuOn(grid, 2);
            if (!menu) return {};
            const QImage image = shown(menu, menu->actionGeometry(menu->actions().first()));
            menu->close();
            return image;
        }
        // A dialog: its label, read while it is up.
        QImage image;
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                image = shown(box->findChild<QLabel*>("qt_msgbox_label"));
                box->buttons().first()->click();
            } else if (auto* dialog =
                           qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                image = shown(dialog->findChild<QLabel*>("fileNameLabel"));
                dialog->reject();
            }
        });
        if (control == "message box") {
            m_catcher.reset();  // the real box this time
            Application->ShowMessage(QStringLiteral("Musíte nastavit adresář..."));
            m_catcher = std::make_unique<BoxCatcher>();
        } else {
            form.sDirectoryEdit->Browse();
        }
        return image;
    }

private slots:
    void initTestCase() {
        // No file manager of the machine's answers "Otevřít složku" here: the folder opens
        // with the desktop's opener at once (FileManagerTest asks a fake one).
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        trawlet::window::startApplication();
    }

    void init() {
        m_home = std::make_unique<TempTree>();
        trawlet::settings::setRecentIniPath(m_home->path("recent.ini"));
        m_catcher = std::make_unique<BoxCatcher>();
    }

    void cleanup() {
        m_catcher.reset();
        QToolTip::hideText();
        trawlet::testing::applyDesktopPalette(trawlet::testing::lightDesktopPalette());
        trawlet::settings::setRecentIniPath(std::string());
        m_home.reset();
    }

    // A dark desktop theme (light text, dark fields, given to the application and to kinds
    // of control) changes nothing in the window: the skin brings every colour it draws with.
    void sameLookUnderALightAndADarkTheme() {
        TempTree tree;
        tree.add("a.txt", "cat\ndog\nthe dog\n");
        QImage shots[2];
        for (const bool dark : {false, true}) {
            trawlet::testing::applyDesktopPalette(dark ? trawlet::testing::darkDesktopPalette()
                                                       : trawlet::testing::lightDesktopPalette());
            shots[dark] = searched(tree)->grab().toImage();
        }
        QVERIFY(shots[0] == shots[1]);
    }

    // Every text stands out from what it is drawn on, in the window, its dialogs, its menu and
    // its tooltips, under either theme.
    void textsStandOutFromTheirBackground_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("control");
        const char* kControls[] = {
            "label",           "check box",      "folder edit",  "mask box",    "grid row",
            "marked grid row", "running number", "grid header",  "preview",     "status bar",
            "link label",      "cell tooltip",   "context menu", "message box", "folder dialog",
        };
        for (const bool dark : {false, true})
            for (const char* control : kControls)
                QTest::addRow("%s, %s", dark ? "dark" : "light", control)
                    << dark << QString::fromLatin1(control);
    }

    void textsStandOutFromTheirBackground() {
        QFETCH(bool, dark);
        QFETCH(QString, control);
        trawlet::testing::applyDesktopPalette(dark ? trawlet::testing::darkDesktopPalette()
                                                   : trawlet::testing::lightDesktopPalette());
        TempTree tree;
        tree.add("a.txt", "cat\ndog\nthe dog\n");
        auto form = searched(tree);
        const QImage image = textOf(*form, control);
        QVERIFY2(!image.isNull(), "nothing to look at");
        const double ratio = textContrast(image);
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("contrast %1").arg(ratio, 0, 'f', 2)));
    }

    // A tab in the preview moves to the next half inch (48 pixels at 96 dots per inch), so a
    // hit indented by four tabs is still in the 231-pixel pane.
    void previewTabStopsEveryHalfInch() {
        TempTree tree;
        tree.add("a.txt", "\t\t\t\tdog\n");
        auto form = searched(tree);
        TsRichEdit* pane = form->sRichEdit1;
        QCOMPARE(pane->tabStopDistance(), 48.0);
        QTextCursor at(pane->document());
        const int lineStart = pane->cursorRect(at).left();
        at.setPosition(4);
        QCOMPARE(pane->cursorRect(at).left() - lineStart, 4 * 48);
        at.setPosition(7);
        QVERIFY(pane->viewport()->rect().contains(pane->cursorRect(at)));
    }

    // A cut text ends in "…": a path keeps its file name and loses the middle of its folders.
    // Every cell's tooltip holds the whole text; those of the line and position cells hold the
    // hit line without its indentation, cut at 200 characters, markup shown as itself.
    void cellTooltipsShowTheWholeText() {
        TempTree tree;
        const std::string folders = "a folder with a long name/and another one/and one more";
        tree.add(folders + "/target.txt",
                 "\t\tthe <b>dog</b> barks\n" + std::string(300, 'x') + " dog\n");
        auto form = searched(tree);
        TStringGrid* grid = form->StringGrid1;
        const QString path = q(tree.path(folders + "/target.txt"));
        const QString cut = elidedCellText(path, 1, grid->fontMetrics(), grid->columnWidth(1) - 2);
        QVERIFY2(cut.endsWith(QDir::separator() + QStringLiteral("target.txt")) &&
                     cut.contains(QChar(0x2026)),
                 qPrintable(cut));

        const QString longLine = QString(200, QLatin1Char('x')) + QChar(0x2026);
        const struct {
            int column;
            int row;
            QString tooltip;
        } kCells[] = {
            {0, 1, QStringLiteral("1")},
            {1, 1, path},
            {2, 1, QStringLiteral("the <b>dog</b> barks")},
            {3, 1, QStringLiteral("the <b>dog</b> barks")},
            {3, 2, longLine},
        };
        for (const auto& c : kCells) {
            showTooltipAt(grid->viewport(), cellCentre(grid, c.column, c.row));
            QCOMPARE(tooltipText(), c.tooltip);
            // On one line: a path must not break at its separators.
            QWidget* tip = shownTooltip();
            QVERIFY(tip && tip->height() < 2 * tip->fontMetrics().lineSpacing());
        }
        // The trailing empty row has nothing to show: the last tooltip goes.
        showTooltipAt(grid->viewport(), cellCentre(grid, 1, 3));
        QTRY_VERIFY(!QToolTip::isVisible());
    }

    // Esc is Stop while a run is going; when idle it stops nothing that could carry over.
    void escapeStopsARun_data() { addRunModes(); }

    void escapeStopsARun() {
        QFETCH(int, mode);
        TempTree tree;
        for (int i = 0; i < 100; ++i) tree.add("f" + std::to_string(100 + i) + ".txt", "dog\n");
        auto form = searched(tree, "dog", &kRunModes[mode]);
        QCOMPARE(form->StringGrid1->RowCount(), 102);
        QTest::keyClick(form->StringGrid1, Qt::Key_Escape);
        QVERIFY(!form->stop);

        TurnWatch watch(*form);
        AtTurn press([&] { return rowsShown(*form) >= 10; },
                     [&] { QTest::keyClick(form->StringGrid1, Qt::Key_Escape); });
        QTest::mouseClick(form->sSpeedButton2, Qt::LeftButton);
        QVERIFY(press.fired());
        QCOMPARE(form->sStatusBar1->currentMessage(), QStringLiteral("Hledání přerušeno"));
        QVERIFY(form->StringGrid1->RowCount() < 102);
        QVERIFY2(watch.rowsGrewDuringTheRun(rowsShown(*form)), watch.shownAtTurns());
    }

    // Enter on the list opens the current row's file, as a double-click does; on the empty
    // row it opens nothing.
    void enterOpensTheCurrentRowsFile() {
        trawlet::testing::FakeOpener opener;
        TempTree tree;
        // Named for the opener, whose Windows form takes only the names it is registered for.
        const std::string b = std::string("b.txt") + trawlet::testing::FakeOpener::kExtension;
        tree.add("a.txt", "dog\n").add(b, "dog\n");
        auto form = searched(tree);
        TStringGrid* grid = form->StringGrid1;
        QTest::keyClick(grid, Qt::Key_End);
        QTest::keyClick(grid, Qt::Key_Return);
        QTest::keyClick(grid, Qt::Key_Up);
        QCOMPARE(grid->Row(), 2);
        QTest::keyClick(grid, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(opener.nextStart().arguments, tree.path(b) + std::string(1, '\0'));
        QVERIFY(boxes().isEmpty());
    }

    // As in a combo box, Alt+Down and F4 in the folder edit open its dialog; Down alone does
    // not.
    void browseKeysOpenTheFolderDialog_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("opens");
        QTest::newRow("F4") << int(Qt::Key_F4) << int(Qt::NoModifier) << true;
        QTest::newRow("Alt+Down") << int(Qt::Key_Down) << int(Qt::AltModifier) << true;
        QTest::newRow("Down") << int(Qt::Key_Down) << int(Qt::NoModifier) << false;
    }

    void browseKeysOpenTheFolderDialog() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, opens);
        auto form = makeForm();
        bool opened = false;
        QTimer::singleShot(0, [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                opened = true;
                dialog->reject();
            }
        });
        QTest::keyClick(form->sDirectoryEdit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCoreApplication::processEvents();
        QCOMPARE(opened, opens);
    }

    // What a screen reader says for each control. A field is named by its label's caption,
    // and the label points at it, which is how a screen reader on Linux learns the label of
    // a combo box (whose accessible name there is its text).
    void controlsHaveAccessibleNames() {
        auto form = makeForm();
        const struct {
            QWidget* control;
            const char* name;
        } kNames[] = {
            {form->sDirectoryEdit, "Cesta"},
            {form->sDirectoryEdit->browseButton(), "Procházet"},
            {form->sComboBoxMask, "Maska"},
            {form->sEditText, "Text"},
            {form->sCheckBoxSubDir, "Prohledat podadresáře"},
            {form->sCheckBoxCaseSensitive, "Rozlišovat velikost písmen"},
            {form->sCheckBoxWord, "Hledat jako celé slovo"},
            {form->sCheckBoxEncoding, "Rozpoznávat kódování"},
            {form->sSpeedButton2, "Hledat"},
            {form->sSpeedButton3, "Zastavit"},
            {form->StringGrid1, "Výsledky"},
            {form->sRichEdit1, "Náhled"},
            {form->sStatusBar1, "Stav hledání"},
        };
        for (const auto& n : kNames) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(n.control);
            QVERIFY2(accessible, n.name);
            const QString name = qobject_cast<QComboBox*>(n.control)
                                     ? n.control->accessibleName()
                                     : accessible->text(QAccessible::Name);
            QCOMPARE(name, QString::fromUtf8(n.name));
        }
        const struct {
            QWidget* field;
            const char* label;
        } kLabels[] = {
            {form->sDirectoryEdit, "Cesta:"},
            {form->sComboBoxMask, "Maska:"},
            {form->sEditText, "Text:"},
        };
        for (const auto& l : kLabels) {
            QStringList labels;
            for (const auto& [other, relation] :
                 QAccessible::queryAccessibleInterface(l.field)->relations(QAccessible::Label))
                labels << other->text(QAccessible::Name);
            QCOMPARE(labels, QStringList{QString::fromUtf8(l.label)});
        }
    }

    // Ctrl+C copies the marked rows with the header, tab-separated; a name with a tab in it
    // stays one field.
    void ctrlCCopiesTheMarkedRows() {
        TempTree tree;
        // A name with a tab is quoted; Windows allows none in a name, so a plain one stands in.
        const bool tabs = trawlet::testing::withoutAnyBytesInNames().empty();
        const std::string third = tabs ? "tab\tname.txt" : "tab name.txt";
        tree.add("a.txt", "dog\nhot dog\n").add(third, "dog\n").add("z.txt", "dog\n");
        auto form = searched(tree);
        TStringGrid* grid = form->StringGrid1;
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          cellCentre(grid, 1, 3));
        QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
        QTRY_VERIFY(!form->exportJob());
        const QString root = q(tree.root()) + QDir::separator();
        const QString thirdCell = tabs ? '"' + root + q(third) + '"' : root + q(third);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("\tjméno souboru\třádek\tpozice\n") + "1\t" + root +
                     "a.txt\t1\t1\n" + "2\t" + root + "a.txt\t2\t5\n" + "3\t" + thirdCell +
                     "\t1\t1\n");
    }

    // The context menu acts on the row it was opened on, without making it current: open the
    // file or its folder, copy the path or the row; the rows marked are copied when that row
    // is one of them. Below the rows only the list's own items are offered.
    void contextMenuActsOnItsRow() {
        trawlet::testing::FakeOpener opener;
        TempTree tree;
        // Named for the opener, whose Windows form takes only the names it is registered for
        // (and not folders, which open in Explorer there).
        const std::string b = std::string("sub/b.txt") + trawlet::testing::FakeOpener::kExtension;
        const bool opensFolders = *trawlet::testing::FakeOpener::kExtension == '\0';
        tree.add("a.txt", "dog\n").add(b, "dog\n");
        auto form = searched(tree);
        TStringGrid* grid = form->StringGrid1;
        const std::string file = tree.path(b);

        QMenu* menu = menuOn(grid, 2);
        QVERIFY(menu);
        QStringList texts;
        for (QAction* action : menu->actions())
            if (!action->isSeparator()) texts << action->text();
        QCOMPARE(texts, QStringList({"Otevřít", "Otevřít na řádku 1", "Otevřít složku",
                                     "Kopírovat cestu", "Kopírovat řádky", "Uložit výsledky…"}));
        menu->close();
        QCOMPARE(grid->Row(), 1);
        // From the keyboard (the menu key), the menu is the current row's.
        QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(), QPoint());
        QApplication::sendEvent(grid, &key);
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QVERIFY(item(menu, QStringLiteral("Otevřít"))->isEnabled());
        menu->close();

        choose(grid, 2, QStringLiteral("Otevřít"));
        QCOMPARE(opener.nextStart().arguments, file + std::string(1, '\0'));
        if (opensFolders) {
            choose(grid, 2, QStringLiteral("Otevřít složku"));
            QCOMPARE(opener.nextStart().arguments, tree.path("sub") + std::string(1, '\0'));
        }
        choose(grid, 2, QStringLiteral("Kopírovat cestu"));
        QCOMPARE(QGuiApplication::clipboard()->text(), q(file));
        const QString header = QStringLiteral("\tjméno souboru\třádek\tpozice\n");
        choose(grid, 2, QStringLiteral("Kopírovat řádky"));
        QTRY_VERIFY(!form->exportJob());
        QCOMPARE(QGuiApplication::clipboard()->text(), header + "2\t" + q(file) + "\t1\t1\n");
        choose(grid, 1, QStringLiteral("Kopírovat řádky"));
        QTRY_VERIFY(!form->exportJob());
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 header + "1\t" + q(tree.path("a.txt")) + "\t1\t1\n");

        menu = menuOn(grid, 0);
        QVERIFY(menu);
        for (const char* text :
             {"Otevřít", "Otevřít na řádku", "Otevřít složku", "Kopírovat cestu"})
            QVERIFY2(!item(menu, QString::fromUtf8(text))->isEnabled(), text);
        QVERIFY(item(menu, QStringLiteral("Kopírovat řádky"))->isEnabled());
        QVERIFY(item(menu, QStringLiteral("Uložit výsledky…"))->isEnabled());
        menu->close();
        QVERIFY(boxes().isEmpty());
    }

    // "Otevřít na řádku N" opens the row's file in the desktop's default editor for its type
    // with the cursor on the hit: the column in characters, under whole word on the word
    // itself. Without an editor the item is disabled and says why; Ctrl+Enter then opens the
    // file as Enter does.
    void openAtLineInTheDesktopsEditor() {
        if (const std::string why = trawlet::testing::withoutFreedesktop(); !why.empty())
            QSKIP(why.c_str());
        trawlet::testing::FakeDesktop desktop;
        desktop.program("gedit").program("geany");
        desktop.entry("org.gnome.gedit.desktop", "Exec=gedit %U\n")
            .entry("geany.desktop", "Exec=geany %F\n")
            .file("config/mimeapps.list",
                  "[Default Applications]\ntext/plain=org.gnome.gedit.desktop\n");
        TempTree tree;
        tree.add("čaj a b.txt", "first\nčaj dog x\n\tžluťoučký dog x\n");
        m_home->add("recent.ini", "[recent]\r\nword=1\r\n");
        auto form = searched(tree);
        TStringGrid* grid = form->StringGrid1;
        QCOMPARE(grid->RowCount(), 4);
        const std::string file = tree.path("čaj a b.txt");

        QMenu* menu = menuOn(grid, 1);
        QVERIFY(menu);
        QAction* atLine = item(menu, QStringLiteral("Otevřít na řádku 2"));
        QVERIFY(atLine && atLine->isEnabled());
        QCOMPARE(atLine->toolTip(), QStringLiteral("Otevře soubor v editoru gedit"));
        menu->close();
        choose(grid, 1, QStringLiteral("Otevřít na řádku 2"));
        QCOMPARE(desktop.nextArguments("gedit"), trawlet::testing::recorded({"+2:5", file}));
        // A default that counts bytes from 0, on the line with a tab before the hit.
        desktop.file("config/mimeapps.list", "[Default Applications]\ntext/plain=geany.desktop\n");
        choose(grid, 2, QStringLiteral("Otevřít na řádku 3"));
        QCOMPARE(desktop.nextArguments("geany"),
                 trawlet::testing::recorded({"--line=3", "--column=15", file}));

        ::unlink(desktop.path("bin/gedit").c_str());
        ::unlink(desktop.path("bin/geany").c_str());
        menu = menuOn(grid, 1);
        QVERIFY(menu);
        atLine = item(menu, QStringLiteral("Otevřít na řádku 2"));
        QVERIFY(atLine && !atLine->isEnabled());
        QVERIFY2(atLine->toolTip().startsWith(QStringLiteral("Není nainstalován žádný textový "
                                                             "editor")),
                 qPrintable(atLine->toolTip()));
        menu->close();
        trawlet::testing::FakeOpener opener;
        QTest::keyClick(grid, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(opener.nextStart().arguments, file + std::string(1, '\0'));
        QVERIFY(boxes().isEmpty());
    }

    // Ctrl+Enter opens the current row with the user's own command from recent.ini (which a
    // search start keeps there); a command it cannot run gets a message saying why.
    void controlEnterRunsTheUsersEditorCommand() {
        if (const std::string why = trawlet::testing::withoutFreedesktop(); !why.empty())
            QSKIP(why.c_str());
        trawlet::testing::FakeDesktop desktop;
        desktop.program("my-edit");
        TempTree tree;
        tree.add("-dash $(x).txt", "x\nthe dog\n");
        const std::string file = tree.path("-dash $(x).txt");
        const std::string myEdit = desktop.path("bin/my-edit");
        const struct {
            std::string command;
            std::string started;  // the arguments my-edit got, or none
            QString message;
        } kCases[] = {
            {myEdit + " \"--at=%l %c\" %f", trawlet::testing::recorded({"--at=2 5", file}), {}},
            {"my-edit +%l",
             {},
             "Příkaz editoru z recent.ini (klíč editor) neobsahuje %f, místo "
             "pro jméno souboru: my-edit +%l"},
            {"not-there %f",
             {},
             "Editor se nepodařilo spustit: not-there \"" + q(file) + "\"\nProgram nebyl nalezen."},
        };
        for (const auto& c : kCases) {
            m_catcher->boxes.clear();
            m_home->add("recent.ini", "[recent]\r\neditor=" + c.command + "\r\n");
            auto form = searched(tree);
            QVERIFY(contents(m_home->path("recent.ini")).find("editor=" + c.command + "\r\n") !=
                    std::string::npos);
            QTest::keyClick(form->StringGrid1, Qt::Key_Return, Qt::ControlModifier);
            if (!c.started.empty()) {
                QCOMPARE(desktop.nextArguments("my-edit"), c.started);
                QVERIFY(boxes().isEmpty());
            } else {
                QCOMPARE(boxes().size(), 1);
                QCOMPARE(boxes()[0].text, c.message);
                QVERIFY(!desktop.started("my-edit"));
            }
        }
    }

    // Shift+F10 opens the current row's menu, as the Menu key does.
    void shiftF10OpensTheCurrentRowsMenu() {
        TempTree tree;
        tree.add("a.txt", "dog\nx\nhot dog\n");
        auto form = searched(tree);
        TStringGrid* grid = form->StringGrid1;
        QTest::keyClick(grid, Qt::Key_Down);
        QTest::keyClick(grid, Qt::Key_F10, Qt::ShiftModifier);
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QVERIFY(item(menu, QStringLiteral("Otevřít na řádku 3")));
        menu->close();
        QTest::keyClick(grid, Qt::Key_F10);
        QVERIFY(!QApplication::activePopupWidget());
    }

    // Saving writes every row as UTF-8 CSV with CR LF line ends: quoted where a field holds a
    // comma, a quote or a line break, a name that is not valid UTF-8 as its bytes. A file that
    // cannot be written gets the error box and leaves nothing behind.
    void saveWritesTheRowsAsCsv() {
        // Windows names hold no quote, line end or byte that is not UTF-8: there the comma
        // alone needs quoting.
        const bool anyBytes = trawlet::testing::withoutAnyBytesInNames().empty();
        TempTree tree;
        tree.add("a,b.txt", "dog\n").add("out/blocker", "a file, not a folder");
        if (anyBytes) {
            tree.add("bad\xff.txt", "dog\n")
                .add("say \"dog\".txt", "dog\n")
                .add("two\nlines.txt", "dog\n");
        }
        auto form = searched(tree);
        const std::string saved = tree.path("out/results.csv");
        answerSaveDialogWith(q(saved));
        choose(form->StringGrid1, 1, QStringLiteral("Uložit výsledky…"));
        QTRY_VERIFY(!form->exportJob());
        QVERIFY(boxes().isEmpty());
        const std::string root = tree.root() + QDir::separator().toLatin1();
        std::string rows = ",jméno souboru,řádek,pozice\r\n1,\"" + root + "a,b.txt\",1,1\r\n";
        if (anyBytes) {
            rows += "2," + root + "bad\xff.txt,1,1\r\n" +  //
                    "3,\"" + root + "say \"\"dog\"\".txt\",1,1\r\n" + "4,\"" + root +
                    "two\nlines.txt\",1,1\r\n";
        }
        QCOMPARE(contents(saved), rows);

        const std::string blocked = tree.path("out/blocker/results.csv");
        answerSaveDialogWith(q(blocked));
        choose(form->StringGrid1, 1, QStringLiteral("Uložit výsledky…"));
        QTRY_VERIFY(!form->exportJob());
        QCOMPARE(boxes().size(), 1);
        QCOMPARE(boxes()[0].kind, TApplication::Box::Error);
        const QString failure = boxes()[0].text;
        QVERIFY2(failure.startsWith("Výsledky se nepodařilo uložit do " + q(blocked) + ": "),
                 qPrintable(failure));
        QVERIFY(!std::filesystem::exists(tree.path("out/blocker/results.csv")));
    }

    // During a run the menu works on the rows shown so far, and the run goes on after it;
    // the status bar's tooltip counts what the run has shown, and at its end all it found.
    void menuAndCountDuringARun_data() { addRunModes(); }

    void menuAndCountDuringARun() {
        QFETCH(int, mode);
        TempTree tree;
        for (int i = 0; i < 30; ++i)
            tree.add("d" + std::to_string(10 + i) + "/f.txt", "dog\nhot dog\n");
        auto form = makeForm(kRunModes[mode]);
        TurnWatch watch(*form);
        QCOMPARE(form->sStatusBar1->toolTip(), QString());
        form->sDirectoryEdit->setText(q(tree.root()));
        form->sCheckBoxSubDir->setChecked(true);
        form->sEditText->setEditText(QStringLiteral("dog"));
        const std::string saved = tree.path("during.csv");
        int shown = -1;
        QString countShown;
        AtTurn during([&] { return rowsShown(*form) >= 10; },
                      [&] {
                          shown = rowsShown(*form);
                          countShown = form->sStatusBar1->toolTip();
                          answerSaveDialogWith(q(saved));
                          choose(form->StringGrid1, 1, QStringLiteral("Uložit výsledky…"));
                      });
        QTest::mouseClick(form->sSpeedButton2, Qt::LeftButton);
        QVERIFY(during.fired());
        QVERIFY(shown > 0 && shown < 60);
        QCOMPARE(countShown,
                 QStringLiteral("Nalezeno řádků: %1, souborů: %2").arg(shown).arg((shown + 1) / 2));
        const std::string csv = contents(saved);
        QCOMPARE(int(std::count(csv.begin(), csv.end(), '\n')), shown + 1);
        QCOMPARE(form->sStatusBar1->currentMessage(), QStringLiteral("Hledání dokončeno"));
        QCOMPARE(form->sStatusBar1->toolTip(), QStringLiteral("Nalezeno řádků: 60, souborů: 30"));
        QVERIFY(boxes().isEmpty());
        QVERIFY2(watch.rowsGrewDuringTheRun(60), watch.shownAtTurns());
    }

    // A row whose file changed after the search (a line more at its start) previews the file
    // as it is now, with the mark beside the status text while that row is current; the run's
    // status text stays.
    void changedFileIsMarkedWhileItsRowIsCurrent() {
        TempTree tree;
        tree.add("a.txt", "one\ndog\nthree\n").add("b.txt", "dog\n");
        auto form = searched(tree);
        TStringGrid* grid = form->StringGrid1;
        auto* mark = form->findChild<QLabel*>(QStringLiteral("changedMark"));
        QVERIFY(mark);
        QVERIFY(!mark->isVisible());
        tree.add("a.txt", "zero\none\ndog\nthree\n");
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, 1, 2));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, 1, 1));
        QVERIFY(mark->isVisible());
        QCOMPARE(mark->text(), QStringLiteral("Soubor se od hledání změnil"));
        QCOMPARE(form->sStatusBar1->currentMessage(), QStringLiteral("Hledání dokončeno"));
        QCOMPARE(form->sRichEdit1->toPlainText(), QStringLiteral("zero\n"
                                                                 "one\n"
                                                                 "dog\n"
                                                                 "three\n\n\n"));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(grid, 1, 2));
        QVERIFY(!mark->isVisible());
        QCOMPARE(form->sStatusBar1->currentMessage(), QStringLiteral("Hledání dokončeno"));
    }

    // The window opens at 247, 141 with its client area of 670 x 406 where its frame fits the
    // screen's free area; on a smaller screen (CTest runs this on a 1280-pixel screen scaled
    // by 2, which leaves 640 x 400) it is moved and shrunk into that area, frame and all.
    void startPositionInsideTheScreen() {
        auto form = makeForm();
        const QRect area = form->screen()->availableGeometry();
        if (area.contains(QRect(247, 141, 678, 440))) {
            QCOMPARE(form->pos(), QPoint(247, 141));
            QCOMPARE(form->size(), QSize(670, 406));
        } else {
            const QRect frame = form->frameGeometry();
            QVERIFY2(area.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                          .arg(frame.x())
                                                          .arg(frame.y())
                                                          .arg(frame.width())
                                                          .arg(frame.height())));
            QVERIFY(form->width() <= 670 && form->height() <= 406);
        }
    }

private:
    const QVector<trawlet::testing::ShownBox>& boxes() const { return m_catcher->boxes; }
};

QTEST_MAIN(TForm1DesktopTest)
#include "TForm1DesktopTest.moc"
