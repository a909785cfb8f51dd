// Copying and saving many result rows from the real window on the offscreen platform: the
// rows are written out while the window goes on (the handler returns before the job ends,
// and its progress reaches the window through the event loop), the text is that of the rows
// written out the slow way, a cancelled or failed save leaves no file, and a search given
// meanwhile waits for the job.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <filesystem>
#include <memory>
#include <string>

#include "FormHarness.h"
#include "platform/toolkit/TApplication.h"
#include "platform/toolkit/TStringGrid.h"
#include "platform/toolkit/TsComboBox.h"
#include "platform/toolkit/TsDirectoryEdit.h"
#include "platform/toolkit/TsSpeedButton.h"
#include "platform/toolkit/TsStatusBar.h"
#include "settings/RecentSettings.h"
#include "support/Modal.h"
#include "support/TempTree.h"
#include "window/ExportJob.h"
#include "window/Startup.h"

using trawlet::testing::BoxCatcher;
using trawlet::testing::contents;
using trawlet::testing::makeForm;
using trawlet::testing::q;
using trawlet::testing::TempTree;
using trawlet::window::ExportJob;
using trawlet::window::TForm1;

namespace {

constexpr int kRows = 2'000'000;

// The synthetic rows: runs of a few rows per file, names with the characters that need
// quoting in one format or the other, and numbers beyond 32 bits now and then.
struct SyntheticRow {
    std::string file;
    std::int64_t line;
    std::int64_t position;
};

SyntheticRow syntheticRow(int i) {
    const int file = i / 7;
    static const char* const kShapes[] = {"plain",      "a,comma",    "a\ttab",
                                          "say \"hi\"", "two\nlines", "žluťoučký kůň"};
    std::string name = "/data/d" + std::to_string(file % 97) + "/" + kShapes[file % 6] +
                       std::to_string(file) + ".txt";
    std::int64_t line = 1 + i % 7 + std::int64_t{file} * 13;
    if (i % 1000 == 999) line += std::int64_t{1} << 33;
    return {std::move(name), line, 1 + (i * 31) % 200};
}

std::string field(const std::string& text, char separator) {
    if (text.find_first_of(std::string("\"\r\n") + separator) == std::string::npos) return text;
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

// The text of rows `first` to `last` (0-based, both included) the slow way: row by row
// from the data the test put in, with its own quoting.
std::string reference(int first, int last, char separator, const std::string& lineEnd) {
    std::string out;
    out.reserve(static_cast<std::size_t>(last - first + 1) * 48);
    const std::string sep(1, separator);
    out += sep + "jméno souboru" + sep + "řádek" + sep + "pozice" + lineEnd;
    for (int i = first; i <= last; ++i) {
        const SyntheticRow row = syntheticRow(i);
        out += std::to_string(i + 1) + sep + field(row.file, separator) + sep +
               std::to_string(row.line) + sep + std::to_string(row.position) + lineEnd;
    }
    return out;
}

void fill(TForm1& form) {
    TStringGrid* grid = form.StringGrid1;
    grid->reset();
    for (int i = 0; i < kRows; ++i) {
        const SyntheticRow row = syntheticRow(i);
        grid->addresult(row.file, row.line, row.position);
    }
    grid->flushRows();
}

// What reached the window of a job while it ran.
struct Watched {
    int progressBeforeEnd = 0;
    bool ended = false;
    ExportJob::Outcome outcome = ExportJob::Outcome::Done;
};

// Watches the window's job, which must exist and not have ended (the handler that started
// it has returned and the event loop has not turned since), until it ends.
void watch(TForm1& form, Watched& seen) {
    ExportJob* job = form.exportJob();
    QVERIFY2(job, "no job runs");
    QVERIFY(!job->isFinished());
    QObject::connect(job, &ExportJob::progress, job, [&seen] {
        if (!seen.ended) ++seen.progressBeforeEnd;
    });
    QObject::connect(job, &ExportJob::finished, job, [&seen](ExportJob::Outcome outcome) {
        seen.ended = true;
        seen.outcome = outcome;
    });
    QTRY_VERIFY_WITH_TIMEOUT(seen.ended, 600'000);
    QVERIFY(!form.exportJob());
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

}  // namespace

class ExportTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempTree> m_home;
    std::unique_ptr<BoxCatcher> m_catcher;
    std::unique_ptr<TForm1> m_form;
    QStringList m_questions;
    int m_answer = 0;

private slots:
    void initTestCase() {
        trawlet::window::startApplication();
        m_home = std::make_unique<TempTree>();
        trawlet::settings::setRecentIniPath(m_home->path("recent.ini"));
        m_catcher = std::make_unique<BoxCatcher>();
        Application->setAskHook([this](const QString&, const QString& text, const QStringList&) {
            m_questions << text;
            return m_answer;
        });
        m_form = makeForm();
        QApplication::setActiveWindow(m_form.get());
        fill(*m_form);
    }

    void cleanupTestCase() {
        m_form.reset();
        Application->setAskHook(nullptr);
        m_catcher.reset();
    }

    void init() {
        m_catcher->boxes.clear();
        m_questions.clear();
        m_answer = 0;
        // A dialog of an earlier case may have taken the activation; Esc is the window's key.
        QApplication::setActiveWindow(m_form.get());
    }

    // Ctrl+A, Ctrl+C on two million rows: the window asks first, with the size, then the
    // handler returns at once and the text arrives on the clipboard as the rows read the slow
    // way; a few marked runs are copied as they are, without a question.
    void copyWritesOutWhileTheWindowGoesOn() {
        TStringGrid* grid = m_form->StringGrid1;
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(m_questions.size(), 1);
        const std::string expected = reference(0, kRows - 1, '\t', "\n");
        // The size is told from a sample of the rows: near the truth, not exact.
        const QRegularExpression asked(QStringLiteral(
            "^Kopírovat 2\u00a0000\u00a0000 řádků \\(asi (\\d+) MB\\) do schránky\\?$"));
        const QRegularExpressionMatch match = asked.match(m_questions[0]);
        QVERIFY2(match.hasMatch(), qPrintable(m_questions[0]));
        const double told = match.captured(1).toDouble(), real = expected.size() / 1e6;
        QVERIFY2(told > real * 0.95 && told < real * 1.05, qPrintable(m_questions[0]));
        Watched seen;
        watch(*m_form, seen);
        QCOMPARE(seen.outcome, ExportJob::Outcome::Done);
        QVERIFY(seen.progressBeforeEnd > 0);
        QVERIFY(QGuiApplication::clipboard()->mimeData()->data("text/plain") ==
                QByteArray::fromStdString(expected));

        // Two runs marked: rows 3 to 5 and 1,500,000 to 1,500,001, no question.
        grid->selectionModel()->select(
            QItemSelection(grid->model()->index(2, 1), grid->model()->index(4, 3)),
            QItemSelectionModel::ClearAndSelect);
        grid->selectionModel()->select(
            QItemSelection(grid->model()->index(1'499'999, 1), grid->model()->index(1'500'000, 3)),
            QItemSelectionModel::Select);
        QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
        Watched few;
        watch(*m_form, few);
        QCOMPARE(m_questions.size(), 1);
        const std::string header = reference(0, -1, '\t', "\n");
        QCOMPARE(QGuiApplication::clipboard()->text().toStdString(),
                 reference(2, 4, '\t', "\n") +
                     reference(1'499'999, 1'500'000, '\t', "\n").substr(header.size()));
    }

    // The question's other answers: saving instead writes the rows to the file chosen;
    // cancelling copies nothing.
    void copyOfManyRowsMaySaveOrNothing() {
        TStringGrid* grid = m_form->StringGrid1;
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        m_answer = 2;
        QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(!m_form->exportJob());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

        TempTree out;
        const QString path = q(out.path("instead.csv"));
        trawlet::testing::whenModal<QFileDialog>([path](QFileDialog* dialog) {
            dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        m_answer = 1;
        QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
        Watched seen;
        watch(*m_form, seen);
        QCOMPARE(seen.outcome, ExportJob::Outcome::Done);
        QVERIFY(contents(path.toStdString()) == reference(0, kRows - 1, ',', "\r\n"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    }

    // A save of every row: the progress comes through the event loop before the end, and the
    // file is the CSV of the rows read the slow way, alone in its folder.
    void saveWritesOutWhileTheWindowGoesOn() {
        TempTree out;
        const QString path = q(out.path("results.csv"));
        m_form->saveRows(path);
        Watched seen;
        watch(*m_form, seen);
        QCOMPARE(seen.outcome, ExportJob::Outcome::Done);
        QVERIFY(seen.progressBeforeEnd > 0);
        QVERIFY(contents(path.toStdString()) == reference(0, kRows - 1, ',', "\r\n"));
        QCOMPARE(entries(q(out.root())), QStringList{"results.csv"});
        QVERIFY(m_catcher->boxes.isEmpty());
    }

    // Esc, or the status bar's "Zrušit", ends a save: the file it replaces stays as it was
    // and nothing else is left in the folder.
    void cancelledSaveLeavesNoFile() {
        const struct {
            const char* name;
            bool key;
        } kWays[] = {{"Esc", true}, {"Zrušit", false}};
        for (const auto& way : kWays) {
            TempTree out;
            out.add("results.csv", "the old file\n");
            m_form->saveRows(q(out.path("results.csv")));
            if (way.key) {
                QTest::keyClick(m_form->StringGrid1, Qt::Key_Escape);
            } else {
                auto* cancel = m_form->findChild<QPushButton*>(QStringLiteral("exportCancel"));
                QVERIFY(cancel);
                QCOMPARE(cancel->text(), QStringLiteral("Zrušit"));
                cancel->click();
            }
            Watched seen;
            watch(*m_form, seen);
            QVERIFY2(seen.outcome == ExportJob::Outcome::Cancelled, way.name);
            QCOMPARE(entries(q(out.root())), QStringList{"results.csv"});
            QCOMPARE(contents(out.path("results.csv")), std::string("the old file\n"));
            QVERIFY(m_catcher->boxes.isEmpty());
        }
    }

    // A disk that fills up during the save: the error box says so, and no file is left.
    void failedSaveLeavesNoFileAndShowsTheBox() {
        TempTree out;
        const QString mountPoint = q(out.path("small"));
        QDir().mkpath(mountPoint);
        if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=1m", "tmpfs", mountPoint}) != 0)
            QSKIP("skipped: needs root (a small tmpfs to fill)");
        struct Unmount {
            QString at;
            ~Unmount() { QProcess::execute("umount", {at}); }
        } unmount{mountPoint};
        const QString path = mountPoint + "/results.csv";
        m_form->saveRows(path);
        Watched seen;
        watch(*m_form, seen);
        QCOMPARE(seen.outcome, ExportJob::Outcome::Failed);
        QCOMPARE(m_catcher->boxes.size(), 1);
        QCOMPARE(m_catcher->boxes[0].kind, TApplication::Box::Error);
        QVERIFY2(
            m_catcher->boxes[0].text.startsWith("Výsledky se nepodařilo uložit do " + path + ": "),
            qPrintable(m_catcher->boxes[0].text));
        QCOMPARE(entries(mountPoint), QStringList());
    }

    // Search while a save runs: the status text says the search waits, the rows stay until the
    // save has ended, and then the search runs. (Last: it replaces the rows.)
    void searchWaitsForTheJob() {
        TempTree tree;
        tree.add("a.txt", "dog\n");
        TempTree out;
        m_form->sDirectoryEdit->setText(q(tree.root()));
        m_form->sEditText->setEditText(QStringLiteral("dog"));
        m_form->saveRows(q(out.path("results.csv")));
        QTest::mouseClick(m_form->sSpeedButton2, Qt::LeftButton);
        QCOMPARE(m_form->sStatusBar1->currentMessage(),
                 QStringLiteral("Hledání začne po dokončení ukládání výsledků (Esc ukládání "
                                "zruší)"));
        QCOMPARE(m_form->StringGrid1->RowCount(), kRows + 2);
        Watched seen;
        watch(*m_form, seen);
        QCOMPARE(seen.outcome, ExportJob::Outcome::Done);
        QTRY_COMPARE(m_form->sStatusBar1->currentMessage(), QStringLiteral("Hledání dokončeno"));
        QCOMPARE(m_form->StringGrid1->RowCount(), 3);
        QVERIFY(contents(out.path("results.csv")) == reference(0, kRows - 1, ',', "\r\n"));
    }
};

QTEST_MAIN(ExportTest)
#include "ExportTest.moc"
