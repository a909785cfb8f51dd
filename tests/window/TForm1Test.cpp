// The main window driven through its controls on the offscreen platform: start, the Search
// command and its refusals, runs that complete, stop, fail or meet a close (each in every way
// a run can go, its rows shown while it goes on), the settings kept between two starts, the
// texts and names as typed, stored and shown, and the layout when the window is resized.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "FakeOpener.h"
#include "FormHarness.h"
#include "platform/toolkit/TApplication.h"
#include "platform/toolkit/TStringGrid.h"
#include "platform/toolkit/TsCheckBox.h"
#include "platform/toolkit/TsComboBox.h"
#include "platform/toolkit/TsDirectoryEdit.h"
#include "platform/toolkit/TsLabelFX.h"
#include "platform/toolkit/TsRichEdit.h"
#include "platform/toolkit/TsSpeedButton.h"
#include "platform/toolkit/TsSplitter.h"
#include "platform/toolkit/TsStatusBar.h"
#include "settings/RecentSettings.h"
#include "support/Modal.h"
#include "support/System.h"
#include "support/TempTree.h"
#include "window/HitPreviewer.h"
#include "window/Startup.h"
#include "window/TForm1.h"

using trawlet::testing::addRunModes;
using trawlet::testing::AtTurn;
using trawlet::testing::contents;
using trawlet::testing::FormRun;
using trawlet::testing::kRunModes;
using trawlet::testing::makeForm;
using trawlet::testing::q;
using trawlet::testing::rowsShown;
using trawlet::testing::TempTree;
using trawlet::testing::TurnWatch;
using trawlet::window::TForm1;

class TForm1Test : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempTree> m_home;  // where this test's recent.ini lives
    std::unique_ptr<trawlet::testing::BoxCatcher> m_catcher;
    const QVector<trawlet::testing::ShownBox>& boxes() const { return m_catcher->boxes; }

    std::string iniPath() const { return m_home->path("recent.ini"); }

    // The rows of the result list, paths relative to `root` and written with `/` whatever the
    // system's separator, one line per row.
    static QString rowsAsText(TForm1& form, const TempTree& root) {
        QString text;
        const QString prefix = q(root.root()) + QDir::separator();
        for (int row = 1; row < form.StringGrid1->RowCount(); ++row) {
            QString file = form.StringGrid1->Cells(1, row);
            if (file.startsWith(prefix)) file = QDir::fromNativeSeparators(file.mid(prefix.size()));
            text += form.StringGrid1->Cells(0, row) + ' ' + file + ' ' +
                    form.StringGrid1->Cells(2, row) + ' ' + form.StringGrid1->Cells(3, row) + '\n';
        }
        return text;
    }

    static void search(TForm1& form) { QTest::mouseClick(form.sSpeedButton2, Qt::LeftButton); }

private slots:
    void initTestCase() { trawlet::window::startApplication(); }

    void init() {
        m_home = std::make_unique<TempTree>();
        trawlet::settings::setRecentIniPath(iniPath());
        m_catcher = std::make_unique<trawlet::testing::BoxCatcher>();
    }

    void cleanup() {
        m_catcher.reset();
        trawlet::settings::setRecentIniPath(std::string());
        m_home.reset();
    }

    void firstStartWithoutSettingsFile() {
        auto form = makeForm();
        QCOMPARE(form->windowTitle(), QStringLiteral("Trawlet 1.0"));
        QCOMPARE(form->sDirectoryEdit->text(), QString());
        QCOMPARE(form->sComboBoxMask->currentText(), QStringLiteral("*.*"));
        QCOMPARE(form->sComboBoxMask->count(), 0);
        QCOMPARE(form->sEditText->currentText(), QString());
        QCOMPARE(form->sEditText->count(), 0);
        QVERIFY(!form->sCheckBoxSubDir->isChecked());
        QVERIFY(!form->sCheckBoxCaseSensitive->isChecked());
        QVERIFY(!form->sCheckBoxWord->isChecked());
        QVERIFY(!form->sCheckBoxEncoding->isChecked());
        QCOMPARE(form->StringGrid1->RowCount(), 2);
        QCOMPARE(form->StringGrid1->Cells(1, 0), QStringLiteral("jméno souboru"));
        QCOMPARE(form->sRichEdit1->toPlainText(), QString());
        QCOMPARE(form->sStatusBar1->currentMessage(), QString());
        QCOMPARE(form->focusWidget(), static_cast<QWidget*>(form->StringGrid1));
        QVERIFY(!std::filesystem::exists(iniPath()));
    }

    // Every control found by its name, at its place and size in window coordinates.
    void controlsByName() {
        auto form = makeForm();
        const struct {
            const char* name;
            QRect bounds;
        } kControls[] = {
            {"sPanel1", {0, 0, 670, 153}},
            {"sDirectoryEdit", {48, 16, 337, 21}},
            {"sComboBoxMask", {48, 48, 337, 21}},
            {"sCheckBoxSubDir", {48, 72, 136, 20}},
            {"sCheckBoxWord", {232, 72, 133, 20}},
            {"sCheckBoxCaseSensitive", {48, 92, 153, 20}},
            {"sCheckBoxEncoding", {232, 92, 133, 20}},
            {"sBevel1", {16, 112, 633, 9}},
            {"sEditText", {48, 120, 337, 21}},
            {"sSpeedButton2", {384, 120, 23, 22}},
            {"sSpeedButton3", {408, 120, 23, 22}},
            {"sLabelFX1", {480, 120, 176, 21}},
            {"StringGrid1", {0, 153, 437, 234}},
            {"sRichEdit1", {439, 153, 231, 234}},
            {"sStatusBar1", {0, 387, 670, 19}},
        };
        for (const auto& c : kControls) {
            auto* control = form->findChild<QWidget*>(QString::fromLatin1(c.name));
            QVERIFY2(control, c.name);
            const QRect bounds(control->mapTo(form.get(), QPoint(0, 0)), control->size());
            QVERIFY2(bounds == c.bounds, c.name);
        }
        QVERIFY(form->findChild<QLineEdit*>("sDirectoryEdit"));
        QVERIFY(form->findChild<QComboBox*>("sEditText"));
        QVERIFY(form->findChild<QStatusBar*>("sStatusBar1"));
        QVERIFY(form->findChild<QTextEdit*>("sRichEdit1"));
        QCOMPARE(form->sEditText->insertPolicy(), QComboBox::NoInsert);
    }

    // Tab walks the result list, the panel's fields in their order, then the preview; the
    // buttons take no focus.
    void tabOrder() {
        auto form = makeForm();
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->StringGrid1->setFocus();
        QStringList visited;
        for (int i = 0; i < 9; ++i) {
            visited << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(visited, QStringList({"StringGrid1", "sDirectoryEdit", "sComboBoxMask",
                                       "sCheckBoxSubDir", "sCheckBoxCaseSensitive", "sCheckBoxWord",
                                       "sCheckBoxEncoding", "sEditText", "sRichEdit1"}));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form->StringGrid1));
    }

    void refusals_data() {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        const QString noFolder = QStringLiteral("Musíte nastavit adresář...");
        const QString noText = QStringLiteral("Musíte zadat text který chcete hledat...");
        QTest::newRow("no folder, no text") << false << QString() << noFolder;
        QTest::newRow("no folder") << false << QStringLiteral("dog") << noFolder;
        QTest::newRow("no text") << true << QString() << noText;
    }

    void refusals() {
        QFETCH(bool, folder);
        QFETCH(QString, text);
        QFETCH(QString, message);
        TempTree tree;
        tree.add("a.txt", "dog\n");
        auto form = makeForm();
        if (folder) form->sDirectoryEdit->setText(q(tree.root()));
        form->sEditText->setEditText(text);
        search(*form);
        QCOMPARE(boxes().size(), 1);
        QCOMPARE(boxes()[0].kind, TApplication::Box::Message);
        QCOMPARE(boxes()[0].caption, QStringLiteral("Trawlet 1.0"));
        QCOMPARE(boxes()[0].text, message);
        QCOMPARE(form->sStatusBar1->currentMessage(), QString());
        QCOMPARE(form->StringGrid1->RowCount(), 2);
        QCOMPARE(form->sComboBoxMask->count(), 0);
        QVERIFY(!std::filesystem::exists(iniPath()));
    }

    // A text of one blank is a text; the run finds it between words.
    void blankTextSearches() {
        TempTree tree;
        tree.add("a.txt", "two words\n");
        auto form = makeForm();
        form->sDirectoryEdit->setText(q(tree.root()));
        form->sEditText->setEditText(QStringLiteral(" "));
        search(*form);
        QVERIFY(boxes().isEmpty());
        QCOMPARE(rowsAsText(*form, tree), QStringLiteral("1 a.txt 1 4\n   \n"));
        QCOMPARE(form->sStatusBar1->currentMessage(), QStringLiteral("Hledání dokončeno"));
    }

    // Enter starts the Search command in the text box only; the box itself adds nothing to
    // its items (only the history update does).
    void enterSearchesFromTheTextBoxOnly() {
        TempTree tree;
        tree.add("a.txt", "dog\n");
        auto form = makeForm();
        form->sDirectoryEdit->setText(q(tree.root()));
        form->sEditText->setEditText(QStringLiteral("dog"));
        QTest::keyClick(form->sComboBoxMask, Qt::Key_Return);
        QTest::keyClick(form->sDirectoryEdit, Qt::Key_Return);
        QCOMPARE(form->sStatusBar1->currentMessage(), QString());
        QVERIFY(!std::filesystem::exists(iniPath()));

        QTest::keyClick(form->sEditText, Qt::Key_Return);
        QCOMPARE(form->sStatusBar1->currentMessage(), QStringLiteral("Hledání dokončeno"));
        QCOMPARE(form->StringGrid1->RowCount(), 3);
        QCOMPARE(form->sEditText->Items(), QStringList{QStringLiteral("dog")});
        QCOMPARE(form->sComboBoxMask->Items(), QStringList{QStringLiteral("*.*")});
        QCOMPARE(form->sEditText->currentText(), QStringLiteral("dog"));
        QVERIFY(boxes().isEmpty());
    }

    // Rows reach the view at every turn, the run ends with its final text, and a click on a
    // row previews it. A stop pressed while idle does not carry over into the next run.
    void runFillsRowsAndPreviews() {
        TempTree tree;
        tree.add("a.txt", "dog\nthe dog runs\n").add("sub/b.txt", "hotdogs\r\n");
        auto form = makeForm(FormRun::EveryTurn);
        form->sDirectoryEdit->setText(q(tree.root()));
        form->sCheckBoxSubDir->setChecked(true);
        form->sEditText->setEditText(QStringLiteral("dog"));
        QTest::mouseClick(form->sSpeedButton3, Qt::LeftButton);
        bool viewKeptUp = true;
        int turns = 0;
        QTimer watch;
        watch.setInterval(0);
        connect(&watch, &QTimer::timeout, [&] {
            ++turns;
            auto* view = form->StringGrid1;
            viewKeptUp = viewKeptUp && view->model()->rowCount() + 1 == view->RowCount();
        });
        watch.start();
        search(*form);
        watch.stop();
        QVERIFY(turns > 0);
        QVERIFY(viewKeptUp);
        QCOMPARE(rowsAsText(*form, tree), QStringLiteral("1 a.txt 1 1\n"
                                                         "2 a.txt 2 5\n"
                                                         "3 sub/b.txt 1 4\n"
                                                         "   \n"));
        QCOMPARE(form->StringGrid1->model()->rowCount(), 4);
        QCOMPARE(form->sStatusBar1->currentMessage(), QStringLiteral("Hledání dokončeno"));

        auto* view = form->StringGrid1;
        const QRect cell = view->visualRect(view->model()->index(1, 1));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        QVERIFY(form->sRichEdit1->toPlainText().contains(QStringLiteral("the dog runs")));
    }

    // During a run the rows reach the list when the show clock says so: at the run's first
    // turn, then once the show interval has passed, here at every fourth turn, and never in
    // between; at the end, all of them.
    void rowsShownAtTheShowClocksPace_data() { addRunModes(); }

    void rowsShownAtTheShowClocksPace() {
        QFETCH(int, mode);
        TempTree tree;
        for (int i = 0; i < 50; ++i)
            tree.add("f" + std::to_string(10 + i) + ".txt", "dog\nhot dog\n");
        auto form = makeForm(kRunModes[mode]);
        TurnWatch watch(*form, 4);
        form->sDirectoryEdit->setText(q(tree.root()));
        form->sEditText->setEditText(QStringLiteral("dog"));
        search(*form);
        QCOMPARE(rowsShown(*form), 100);
        QVERIFY2(watch.rowsGrewDuringTheRun(100), watch.shownAtTurns());
        QVERIFY2(watch.rowsChangedOnlyAtShows(), watch.shownAtTurns());
    }

    // A hit far into a big file previews at once, on the window's thread: the search noted
    // where its lines begin. The same file changed since: read from its start, said so.
    void farHitPreviewsAtOnce() {
        TempTree tree;
        std::string text;
        for (int n = 1; text.size() < (4 << 20); ++n)
            text += "line " + std::to_string(n) + (n % 1000 == 0 ? " dog\r\n" : " cat\r\n");
        tree.add("big.txt", text);
        auto form = makeForm();
        form->sDirectoryEdit->setText(q(tree.root()));
        form->sEditText->setEditText(QStringLiteral("dog"));
        search(*form);
        auto* view = form->StringGrid1;
        const int last = view->RowCount() - 2;
        QVERIFY(last > 100);
        const QString line = view->Cells(2, last);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(last - 1, 1)).center());
        QCOMPARE(view->Row(), last);
        QVERIFY(!form->preview()->pending());
        QCOMPARE(form->sRichEdit1->toPlainText().split('\n').value(3),
                 QStringLiteral("line ") + line + QStringLiteral(" dog"));
        QVERIFY(!form->findChild<QLabel*>(QStringLiteral("changedMark"))->isVisible());

        tree.add("big.txt", "one more line\n" + text);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(last - 1, 1)).center());
        QVERIFY(form->preview()->pending());  // from the start, beside the window
        QTRY_VERIFY(!form->preview()->pending());
        QCOMPARE(
            form->sRichEdit1->toPlainText().split('\n').value(3),
            QStringLiteral("line ") + QString::number(line.toInt() - 1) + QStringLiteral(" cat"));
        QVERIFY(form->findChild<QLabel*>(QStringLiteral("changedMark"))->isVisible());
    }

    // The window's own runs, with turns by the clock as users get them, find what the
    // reference walk with a turn at every point finds line by line.
    void runsFindWhatTheReferenceFinds() {
        TempTree tree;
        tree.add("a.txt", "dog\nthe dog runs\n").add("sub/b.txt", "hotdogs\r\n");
        tree.add("sub/c.txt", "cat\n");
        const QString expected = QStringLiteral(
            "1 a.txt 1 1\n"
            "2 a.txt 2 5\n"
            "3 sub/b.txt 1 4\n"
            "   \n");
        for (const FormRun run : {FormRun::TimeSliced, FormRun::EveryTurn}) {
            auto form = makeForm(run);
            form->sDirectoryEdit->setText(q(tree.root()));
            form->sCheckBoxSubDir->setChecked(true);
            form->sEditText->setEditText(QStringLiteral("dog"));
            search(*form);
            QCOMPARE(rowsAsText(*form, tree), expected);
            QCOMPARE(form->sStatusBar1->currentMessage(), QStringLiteral("Hledání dokončeno"));
        }
    }

    // Bidirectional controls in a file's name or lines would reorder what is shown around
    // them; the list, the preview and the status line show each as a mark naming its code,
    // and the opener gets the name as it is. Right-to-left letters are left alone.
    void bidiControlsShowAsMarks_data() {
        QTest::addColumn<QString>("character");
        QTest::addColumn<QString>("shown");
        const struct {
            const char* name;
            char16_t character;
            const char* mark;
        } kControls[] = {
            {"LRE", 0x202A, "<U+202A>"}, {"RLE", 0x202B, "<U+202B>"}, {"PDF", 0x202C, "<U+202C>"},
            {"LRO", 0x202D, "<U+202D>"}, {"RLO", 0x202E, "<U+202E>"}, {"LRI", 0x2066, "<U+2066>"},
            {"RLI", 0x2067, "<U+2067>"}, {"FSI", 0x2068, "<U+2068>"}, {"PDI", 0x2069, "<U+2069>"},
            {"LRM", 0x200E, "<U+200E>"}, {"RLM", 0x200F, "<U+200F>"}, {"ALM", 0x061C, "<U+061C>"},
        };
        for (const auto& c : kControls)
            QTest::newRow(c.name) << QString(QChar(c.character)) << QString::fromLatin1(c.mark);
        QTest::newRow("Hebrew letter") << QStringLiteral("\u05D0") << QStringLiteral("\u05D0");
    }

    void bidiControlsShowAsMarks() {
        QFETCH(QString, character);
        QFETCH(QString, shown);
        trawlet::testing::FakeOpener opener;
        TempTree tree;
        // Named for the opener, whose Windows form takes only the names it is registered for.
        const std::string opened = std::string("gnp.sh") + trawlet::testing::FakeOpener::kExtension;
        const std::string name = "invoice" + character.toStdString() + opened;
        tree.add(name, "dog " + character.toStdString() + "tail\n");
        auto form = makeForm(FormRun::EveryTurn);
        form->sDirectoryEdit->setText(q(tree.root()));
        form->sEditText->setEditText(QStringLiteral("dog"));
        QStringList statuses;
        QTimer watch;
        watch.setInterval(0);
        connect(&watch, &QTimer::timeout, [&] {
            const QString status = form->sStatusBar1->currentMessage();
            if (statuses.isEmpty() || statuses.last() != status) statuses << status;
        });
        watch.start();
        search(*form);
        watch.stop();

        const QString shownName =
            q(tree.root()) + QDir::separator() + QStringLiteral("invoice") + shown + q(opened);
        TStringGrid* grid = form->StringGrid1;
        QCOMPARE(grid->Cells(1, 1), shownName);
        QCOMPARE(grid->model()->index(0, 1).data().toString(), shownName);
        QVERIFY2(statuses.contains("Prohledávaný soubor: " + shownName),
                 qPrintable(statuses.join('|')));

        const QPoint row = grid->visualRect(grid->model()->index(0, 1)).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, row);
        QCOMPARE(form->sRichEdit1->toPlainText().section('\n', 0, 0), "dog " + shown + "tail");
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, row);
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, row);
        QCOMPARE(opener.nextStart().arguments, tree.path(name) + std::string(1, '\0'));
    }

    // Stop ends the run at its next test and keeps the rows; a second Search command during
    // the run is ignored rather than nested.
    void stopKeepsRowsAndSearchDoesNotNest_data() { addRunModes(); }

    void stopKeepsRowsAndSearchDoesNotNest() {
        QFETCH(int, mode);
        TempTree tree;
        for (int i = 0; i < 300; ++i) tree.add("f" + std::to_string(1000 + i) + ".txt", "dog\n");
        auto form = makeForm(kRunModes[mode]);
        TurnWatch watch(*form);
        form->sDirectoryEdit->setText(q(tree.root()));
        form->sEditText->setEditText(QStringLiteral("dog"));
        int rowsAtSecondSearch = -1;
        int rowsAfterSecondSearch = -1;
        int rowsAtStop = -1;
        AtTurn again(5, [&] {
            rowsAtSecondSearch = form->StringGrid1->RowCount();
            search(*form);
            rowsAfterSecondSearch = form->StringGrid1->RowCount();
        });
        AtTurn stop([&] { return rowsShown(*form) >= 40; },
                    [&] {
                        QVERIFY(form->searching());
                        rowsAtStop = form->StringGrid1->RowCount();
                        QTest::mouseClick(form->sSpeedButton3, Qt::LeftButton);
                    });
        search(*form);
        QVERIFY(again.fired() && stop.fired());
        QCOMPARE(rowsAfterSecondSearch, rowsAtSecondSearch);
        QCOMPARE(form->sStatusBar1->currentMessage(), QStringLiteral("Hledání přerušeno"));
        const int rows = form->StringGrid1->RowCount();
        QVERIFY(rows >= rowsAtStop && rows <= rowsAtStop + 1);
        QVERIFY(rows > 2 && rows < 302);
        QCOMPARE(form->StringGrid1->Cells(0, rows - 2), QString::number(rows - 2));
        QVERIFY(form->stop);
        QVERIFY(!form->searching());
        QVERIFY(boxes().isEmpty());
        QVERIFY2(watch.rowsGrewDuringTheRun(rowsShown(*form)), watch.shownAtTurns());
    }

    // During a run the search hands over rows that reach the view only at its next showing;
    // until then the trailing empty row is what the view shows, and so what End, a click and
    // a double-click on it act on: an empty preview and nothing opened.
    void rowsNotYetShownCannotBePreviewedOrOpened_data() { addRunModes(); }

    void rowsNotYetShownCannotBePreviewedOrOpened() {
        QFETCH(int, mode);
        trawlet::testing::FakeOpener opener;
        TempTree tree;
        const std::string txt = std::string(".txt") + trawlet::testing::FakeOpener::kExtension;
        for (int i = 0; i < 20; ++i) tree.add("f" + std::to_string(10 + i) + txt, "dog\n");
        tree.add("later/hidden.txt", "dog hidden\n");
        auto form = makeForm(kRunModes[mode]);
        TurnWatch watch(*form);
        form->sDirectoryEdit->setText(q(tree.root()));
        form->sEditText->setEditText(QStringLiteral("dog"));
        TStringGrid* grid = form->StringGrid1;
        const QString emptyPane(6, QLatin1Char('\n'));
        QString paneAtEnd = QStringLiteral("(not shown)");
        QString paneAtClick = QStringLiteral("(not shown)");
        int shownRows = -1;
        int rowAtEnd = -1;
        int rowCountAtEnd = -1;
        QString cellAtEnd = QStringLiteral("(not read)");
        std::string bytesAtEnd = "(not read)";
        AtTurn during(3, [&] {
            // A row the search found since the rows were last shown.
            const std::string hidden = tree.path("later/hidden.txt");
            form->append(
                {hidden, trawlet::search::LineNumber(1), trawlet::search::BytePosition(1)});
            shownRows = grid->model()->rowCount();
            QTest::keyClick(grid, Qt::Key_End);
            rowAtEnd = grid->Row();
            rowCountAtEnd = grid->RowCount();
            cellAtEnd = grid->Cells(1, rowAtEnd);
            bytesAtEnd = grid->fileBytes(rowAtEnd);
            paneAtEnd = form->sRichEdit1->toPlainText();
            form->sRichEdit1->setPlainText(QStringLiteral("before the click"));
            const QPoint last = grid->visualRect(grid->model()->index(shownRows - 1, 1)).center();
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, last);
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, last);
            QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, last);
            paneAtClick = form->sRichEdit1->toPlainText();
        });
        search(*form);
        QVERIFY(during.fired());
        QVERIFY(shownRows >= 1);
        QCOMPARE(rowAtEnd, shownRows);
        QCOMPARE(rowCountAtEnd, shownRows + 1);
        QCOMPARE(cellAtEnd, QString());
        QCOMPARE(bytesAtEnd, std::string());
        QCOMPARE(paneAtEnd, emptyPane);
        QCOMPARE(paneAtClick, emptyPane);
        // Shown now, it is the row the user had made current.
        QCOMPARE(grid->fileBytes(shownRows), tree.path("later/hidden.txt"));

        // The opener's first start is the one asked for now: none came from the empty row.
        const QPoint first = grid->visualRect(grid->model()->index(0, 1)).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, first);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, first);
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, first);
        QCOMPARE(opener.nextStart().arguments, tree.path("f10" + txt) + std::string(1, '\0'));
        QVERIFY(boxes().isEmpty());
        QVERIFY2(watch.rowsGrewDuringTheRun(rowsShown(*form)), watch.shownAtTurns());
    }

    // A close during a run waits for the run's end; then the window closes for good.
    void closeDuringRunWaitsForTheRun_data() { addRunModes(); }

    void closeDuringRunWaitsForTheRun() {
        QFETCH(int, mode);
        TempTree tree;
        for (int i = 0; i < 20; ++i) tree.add("f" + std::to_string(10 + i) + ".txt", "dog\n");
        auto form = makeForm(kRunModes[mode]);
        TurnWatch watch(*form);
        form->sDirectoryEdit->setText(q(tree.root()));
        form->sEditText->setEditText(QStringLiteral("dog"));
        bool closedAtOnce = true;
        AtTurn close(3, [&] { closedAtOnce = form->close(); });
        search(*form);
        QVERIFY(close.fired());
        QVERIFY(!closedAtOnce);
        QCOMPARE(form->sStatusBar1->currentMessage(), QStringLiteral("Hledání dokončeno"));
        QCOMPARE(form->StringGrid1->RowCount(), 22);
        QTRY_VERIFY(!form->isVisible());
        QVERIFY2(watch.rowsGrewDuringTheRun(20), watch.shownAtTurns());
    }

    // A file that vanished after it was listed ends the run in the error box; the status
    // names the file before it, the rows found so far stay, and the window is idle again.
    // More files come before it than readers may read ahead of a run (a thousand, handed
    // over 64 at a time), so that they find it gone as one thread does; so many rows are
    // shown at every eighth turn, not to repaint the window at each.
    void fileErrorEndsTheRunInTheErrorBox_data() { addRunModes(); }

    void fileErrorEndsTheRunInTheErrorBox() {
        QFETCH(int, mode);
        constexpr int kBefore = 1200;
        TempTree tree;
        for (int i = 0; i < kBefore; ++i)
            tree.add("f" + std::to_string(10000 + i) + ".txt", "dog\n");
        tree.add("vanishing.txt", "dog\n");
        const std::string last = "f" + std::to_string(10000 + kBefore - 1) + ".txt";
        auto form = makeForm(kRunModes[mode]);
        TurnWatch watch(*form, 8);
        form->sDirectoryEdit->setText(q(tree.root()));
        form->sEditText->setEditText(QStringLiteral("dog"));
        AtTurn vanish(1, [&] { std::filesystem::remove(tree.path("vanishing.txt")); });
        search(*form);
        QVERIFY(vanish.fired());
        QCOMPARE(boxes().size(), 1);
        QCOMPARE(boxes()[0].kind, TApplication::Box::Error);
        QCOMPARE(boxes()[0].caption, QStringLiteral("Trawlet 1.0"));
        QCOMPARE(boxes()[0].text, QStringLiteral("File not found."));
        QCOMPARE(form->sStatusBar1->currentMessage(), "Prohledávaný soubor: " + q(tree.path(last)));
        QCOMPARE(rowsShown(*form), kBefore);
        QCOMPARE(form->StringGrid1->fileBytes(kBefore), tree.path(last));
        QVERIFY(!form->searching());
        QVERIFY2(watch.rowsGrewDuringTheRun(kBefore), watch.shownAtTurns());

        tree.add("vanishing.txt", "dog\n");
        search(*form);
        QCOMPARE(form->sStatusBar1->currentMessage(), QStringLiteral("Hledání dokončeno"));
        QCOMPARE(rowsShown(*form), kBefore + 1);
    }

    // The fourth option: like the other three to look at, saved and loaded as they are, and
    // read by the search and the preview alike.
    void encodingCheckBox() {
        TempTree tree;
        tree.add("a.txt", "xx k\xF9\xF2\n");  // "xx kůň" in Windows-1250
        {
            auto form = makeForm();
            QCheckBox* box = form->sCheckBoxEncoding;
            QCOMPARE(box->text(), QStringLiteral("Rozpoznávat kódování"));
            QCOMPARE(box->toolTip(), QStringLiteral("UTF-16 a UTF-8 s BOM dekóduje; řádky, které "
                                                    "nejsou platné UTF-8, čte jako Windows-1250"));
            QCOMPARE(box->font(), form->sCheckBoxWord->font());
            QCOMPARE(box->styleSheet(), form->sCheckBoxWord->styleSheet());
            QCOMPARE(box->height(), form->sCheckBoxWord->height());
            QVERIFY(!box->isChecked());
            form->sDirectoryEdit->setText(q(tree.root()));
            form->sEditText->setEditText(QStringLiteral("kůň"));
            search(*form);
            QCOMPARE(form->StringGrid1->RowCount(), 2);  // none found: the header and one empty
            box->setChecked(true);
            search(*form);
            QCOMPARE(form->StringGrid1->RowCount(), 3);
            QCOMPARE(form->StringGrid1->Cells(3, 1), QStringLiteral("4"));
            form->StringGrid1->setCurrentIndex(form->StringGrid1->model()->index(0, 1));
            form->StringGrid1Click(form.get());
            QCOMPARE(form->sRichEdit1->toPlainText().split('\n').first(), QStringLiteral("xx kůň"));
        }
        QVERIFY(contents(iniPath()).find("word=0\r\nencoding=1\r\n") != std::string::npos);
        auto form = makeForm();
        QVERIFY(form->sCheckBoxEncoding->isChecked());
    }

    // What a search start stores comes back at the next start; the shown texts do not.
    void settingsWrittenAtSearchStartAndLoadedAtNextStart() {
        TempTree tree;
        tree.add("a.txt", "dog\n");
        {
            auto form = makeForm();
            form->sDirectoryEdit->setText(q(tree.root()));
            form->sComboBoxMask->setEditText(QStringLiteral("*.txt"));
            form->sEditText->setEditText(QStringLiteral("dog"));
            form->sCheckBoxWord->setChecked(true);
            search(*form);
            QVERIFY(std::filesystem::exists(iniPath()));
            // Changes after the search start are not stored.
            form->sCheckBoxCaseSensitive->setChecked(true);
            form->sDirectoryEdit->setText(QStringLiteral("/elsewhere"));
        }
        auto form = makeForm();
        QCOMPARE(form->sDirectoryEdit->text(), q(tree.root()));
        QCOMPARE(form->sDirectoryEdit->InitialDir, q(tree.root()));
        QCOMPARE(form->sComboBoxMask->Items(), QStringList{QStringLiteral("*.txt")});
        QCOMPARE(form->sComboBoxMask->currentText(), QStringLiteral("*.*"));
        QCOMPARE(form->sEditText->Items(), QStringList{QStringLiteral("dog")});
        QCOMPARE(form->sEditText->currentText(), QString());
        QVERIFY(!form->sCheckBoxSubDir->isChecked());
        QVERIFY(!form->sCheckBoxCaseSensitive->isChecked());
        QVERIFY(form->sCheckBoxWord->isChecked());

        // Typing completes from the loaded items.
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->sEditText->setFocus();
        QTest::keyClicks(form->sEditText, QStringLiteral("d"));
        QCOMPARE(form->sEditText->currentText(), QStringLiteral("dog"));
    }

    // A folder typed in another letter case, in any of its parts, is searched and saved
    // under its stored names: a middle part's case never sends the search to its parent.
    void folderLetterCaseIsCorrectedInEveryPart() {
        TempTree tree;
        tree.add("Work/Notes/n.txt", "dog\n").add("Work/w.txt", "dog\n");
        {
            auto form = makeForm();
            form->sDirectoryEdit->setText(q(tree.root() + "/work/NOTES"));
            form->sEditText->setEditText(QStringLiteral("dog"));
            form->sCheckBoxSubDir->setChecked(true);
            search(*form);
            QCOMPARE(rowsAsText(*form, tree), QStringLiteral("1 Work/Notes/n.txt 1 1\n   \n"));
        }
        auto form = makeForm();
        QCOMPARE(form->sDirectoryEdit->text(), q(tree.path("Work/Notes")));
    }

    // Typing completes from the items whatever their letter case, but the letters typed stay
    // as typed: when the focus leaves (ticking the case box), at Enter and at a search start,
    // in both boxes; Enter on a completion keeps the completed rest after them. The search
    // uses the text as shown, and the history takes no text that differs only in case.
    void typedLettersKeepTheirCase_data() {
        QTest::addColumn<bool>("maskBox");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("when");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("rows");
        const QString upper = QStringLiteral("1 a.txt 2 1\n   \n");
        const QString none = QStringLiteral("   \n");
        const auto row = [&](const char* name, bool mask, const char* typed, const char* when,
                             const char* shown, const QString& rows) {
            QTest::newRow(name) << mask << QString::fromUtf8(typed) << QString::fromUtf8(when)
                                << QString::fromUtf8(shown) << rows;
        };
        row("text, focus leaves", false, "DOG", "focus leaves", "DOG", upper);
        row("text, Enter", false, "DOG", "Enter", "DOG", upper);
        row("text, search start", false, "DOG", "search start", "DOG", upper);
        row("text, Enter on a completion", false, "DO", "Enter", "DOg", none);
        row("mask, focus leaves", true, "*.TXT", "focus leaves", "*.TXT", upper);
        row("mask, Enter", true, "*.TXT", "Enter", "*.TXT", upper);
        row("mask, search start", true, "*.TXT", "search start", "*.TXT", upper);
        row("mask, Enter on a completion", true, "*.T", "Enter", "*.Txt", upper);
    }

    void typedLettersKeepTheirCase() {
        QFETCH(bool, maskBox);
        QFETCH(QString, typed);
        QFETCH(QString, when);
        QFETCH(QString, shown);
        QFETCH(QString, rows);
        TempTree tree;
        tree.add("a.txt", "dog\nDOG\n");
        trawlet::settings::RecentState saved;
        saved.path = tree.root();
        saved.masks = {"*.txt"};
        saved.texts = {"dog"};
        trawlet::settings::saveRecent(iniPath(), saved);
        auto form = makeForm();
        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        TsComboBox* box = maskBox ? form->sComboBoxMask : form->sEditText;
        if (maskBox) form->sEditText->setEditText(QStringLiteral("DOG"));
        box->setFocus();
        box->clearEditText();
        QTest::keyClicks(box, typed);
        QCOMPARE(box->currentText().left(typed.size()), typed);

        if (when == QLatin1String("focus leaves")) {
            QTest::mouseClick(form->sCheckBoxCaseSensitive, Qt::LeftButton);
            QVERIFY(form->sCheckBoxCaseSensitive->hasFocus());
            QVERIFY(form->sCheckBoxCaseSensitive->isChecked());
        } else {
            form->sCheckBoxCaseSensitive->setChecked(true);
        }
        if (when == QLatin1String("Enter")) QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(box->currentText(), shown);
        search(*form);
        QCOMPARE(box->currentText(), shown);
        QCOMPARE(rowsAsText(*form, tree), rows);
        const QString item = maskBox ? QStringLiteral("*.txt") : QStringLiteral("dog");
        QCOMPARE(box->Items(), QStringList{item});
        QVERIFY(boxes().isEmpty());
    }

    // A folder whose name is not valid UTF-8 shows what it can of it, but as long as the
    // text is not edited the folder's own bytes are searched and saved back unchanged. An
    // edit drops them: the shown text names no such folder, and its parent is searched.
    void folderNameThatIsNotUtf8KeepsItsBytes() {
        if (const std::string why = trawlet::testing::withoutAnyBytesInNames(); !why.empty())
            QSKIP(why.c_str());
        TempTree tree;
        tree.add("parent.txt", "dog\n").add("bad\xff/a.txt", "dog\n");
        trawlet::settings::RecentState saved;
        saved.path = tree.path("bad\xff");
        saved.masks = {"*.*"};
        saved.texts = {"dog"};
        trawlet::settings::saveRecent(iniPath(), saved);
        const std::string written = contents(iniPath());
        auto form = makeForm();
        TsDirectoryEdit* edit = form->sDirectoryEdit;
        const QString shown = q(tree.root()) + QStringLiteral("/bad\uFFFD");
        QCOMPARE(edit->text(), shown);
        QCOMPARE(edit->path(), tree.path("bad\xff"));

        form->sEditText->setEditText(QStringLiteral("dog"));
        search(*form);
        QCOMPARE(form->StringGrid1->RowCount(), 3);
        QCOMPARE(form->StringGrid1->fileBytes(1), tree.path("bad\xff/a.txt"));
        QCOMPARE(contents(iniPath()), written);

        QApplication::setActiveWindow(form.get());
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_End);
        QTest::keyClicks(edit, QStringLiteral("x"));
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(edit->text(), shown);
        QCOMPARE(edit->path(), shown.toStdString());
        search(*form);
        QCOMPARE(rowsAsText(*form, tree), QStringLiteral("1 parent.txt 1 1\n   \n"));
        QCOMPARE(trawlet::settings::loadRecent(iniPath()).path, tree.root() + "/");
    }

    // A settings file that cannot be written ends the command in the error box before the
    // run; the histories in the window keep what the update added.
    void unwritableSettingsStopTheCommand() {
        TempTree tree;
        tree.add("a.txt", "dog\n").add("blocker", "a file, not a folder");
        const std::string ini = tree.path("blocker/recent.ini");
        trawlet::settings::setRecentIniPath(ini);
        auto form = makeForm();
        form->sDirectoryEdit->setText(q(tree.root()));
        form->sEditText->setEditText(QStringLiteral("dog"));
        search(*form);
        QCOMPARE(boxes().size(), 1);
        QCOMPARE(boxes()[0].kind, TApplication::Box::Error);
        QCOMPARE(boxes()[0].text, "Unable to write to " + q(ini) + '.');
        QCOMPARE(form->sStatusBar1->currentMessage(), QString());
        QCOMPARE(form->StringGrid1->RowCount(), 2);
        QCOMPARE(form->sEditText->Items(), QStringList{QStringLiteral("dog")});
        QVERIFY(!form->searching());
    }

    void resizeKeepsRowsAndPreviewWidth() {
        auto form = makeForm();
        form->resize(900, 600);
        QTRY_COMPARE(form->sStatusBar1->geometry(), QRect(0, 581, 900, 19));
        const struct {
            const char* name;
            QRect bounds;
        } kControls[] = {
            {"sPanel1", {0, 0, 900, 153}},         {"sDirectoryEdit", {48, 16, 337, 21}},
            {"sComboBoxMask", {48, 48, 337, 21}},  {"sEditText", {48, 120, 337, 21}},
            {"sSpeedButton3", {408, 120, 23, 22}}, {"sBevel1", {16, 112, 863, 9}},
            {"sLabelFX1", {710, 120, 176, 21}},    {"Image1", {758, 0, 0, 0}},
            {"StringGrid1", {0, 153, 667, 428}},   {"sRichEdit1", {669, 153, 231, 428}},
        };
        for (const auto& c : kControls) {
            auto* control = form->findChild<QWidget*>(QString::fromLatin1(c.name));
            QVERIFY2(control, c.name);
            const QRect bounds(control->mapTo(form.get(), QPoint(0, 0)), control->size());
            QVERIFY2(bounds == c.bounds, c.name);
        }
    }

    // The preview snaps shut when dragged to 30 pixels or less and opens again when dragged
    // back; the list never gets narrower than 30 pixels.
    void splitterSnapsThePreviewShut() {
        auto form = makeForm();
        TsSplitter* splitter = form->sSplitter1;
        QSplitterHandle* handle = splitter->handle(1);
        const auto dragTo = [&](int x) {
            const QPoint grab(1, 50);
            QTest::mousePress(handle, Qt::LeftButton, {}, grab);
            QTest::mouseMove(handle, grab + QPoint(x - splitter->sizes()[0], 0));
            QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->mapFromGlobal(QCursor::pos()));
        };
        const struct {
            const char* name;
            int x;
            int list;
            int preview;
        } kDrags[] = {
            {"still open at 31", 670 - 2 - 31, 670 - 2 - 31, 31},
            {"shut at 30", 670 - 2 - 30, 668, 0},
            {"open again", 400, 400, 268},
            {"list kept at 30", 5, 30, 638},
        };
        for (const auto& d : kDrags) {
            dragTo(d.x);
            QVERIFY2(splitter->sizes() == QList<int>({d.list, d.preview}), d.name);
        }
    }

    void linkLabelUnderlinesUnderTheMouse() {
        auto form = makeForm();
        TsLabelFX* link = form->sLabelFX1;
        // The metainfo's homepage (data/*.metainfo.xml) names the same address.
        QCOMPARE(link->toolTip(), QStringLiteral("https://www.vlecnasit.cz/trawlet/"));
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(link, &enter);
        QVERIFY(link->font().underline());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(link, &leave);
        QVERIFY(!link->font().underline());
        QVERIFY(!link->font().bold());
    }

    // OK in the folder dialog sets the edit and InitialDir; Cancel leaves both.
    void browseForFolder_data() {
        QTest::addColumn<bool>("accept");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }

    void browseForFolder() {
        QFETCH(bool, accept);
        TempTree tree;
        tree.addFolder("start/vnitřní");
        auto form = makeForm();
        const QString start = q(tree.path("start"));
        form->sDirectoryEdit->setText(start);
        form->sDirectoryEdit->InitialDir = QStringLiteral("/");
        QString startedAt;
        trawlet::testing::whenModal<QFileDialog>([&](QFileDialog* dialog) {
            // Qt gives the dialog's folder with `/` on every system.
            startedAt = QDir::toNativeSeparators(dialog->directory().absolutePath());
            if (accept) {
                dialog->setDirectory(q(tree.path("start/vnitřní")));
                QMetaObject::invokeMethod(dialog, "accept");
            } else {
                dialog->reject();
            }
        });
        QTest::mouseClick(form->sDirectoryEdit->browseButton(), Qt::LeftButton);
        QCOMPARE(startedAt, start);
        const QString expected = accept ? q(tree.path("start/vnitřní")) : start;
        QCOMPARE(form->sDirectoryEdit->text(), expected);
        QCOMPARE(form->sDirectoryEdit->path(), expected.toStdString());
        QCOMPARE(form->sDirectoryEdit->InitialDir, accept ? expected : QStringLiteral("/"));
    }
};

QTEST_MAIN(TForm1Test)
#include "TForm1Test.moc"
