// "Otevřít složku" asks the file manager over the session bus to show the file, and opens
// the folder when none answers. The bus is a private one that the test starts (dbus-daemon,
// with a configuration of its own, so that no file manager installed here can be started by
// it) and ends by its pid; the file manager is a fake in this process.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <signal.h>

#include <memory>
#include <string>

#include "FakeOpener.h"
#include "FormHarness.h"
#include "platform/toolkit/TStringGrid.h"
#include "platform/toolkit/TsCheckBox.h"
#include "platform/toolkit/TsComboBox.h"
#include "platform/toolkit/TsDirectoryEdit.h"
#include "platform/toolkit/TsSpeedButton.h"
#include "settings/RecentSettings.h"
#include "support/TempTree.h"
#include "window/FileManager.h"
#include "window/Startup.h"

using trawlet::testing::BoxCatcher;
using trawlet::testing::makeForm;
using trawlet::testing::q;
using trawlet::testing::TempTree;

namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");

// The file manager's side of ShowItems: it records each call, and answers it or, to stand
// for a file manager that hangs, never does.
class FakeFileManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    bool answers = true;
    QList<QStringList> calls;

public slots:
    void ShowItems(const QStringList& uris, const QString& /*startupId*/) {
        calls << uris;
        if (!answers) setDelayedReply(true);
    }
};

}  // namespace

class FileManagerTest : public QObject {
    Q_OBJECT

private:
    qint64 m_busPid = 0;
    QString m_address;
    std::unique_ptr<TempTree> m_home;
    std::unique_ptr<QDBusConnection> m_fileManagerSide;
    FakeFileManager m_fake;

    // The window after a search in `tree`, its menu chosen on row 1.
    void showFolderOfRowOne(const TempTree& tree, trawlet::window::TForm1& form) {
        form.sDirectoryEdit->setText(q(tree.root()));
        form.sCheckBoxSubDir->setChecked(true);
        form.sEditText->setEditText(QStringLiteral("dog"));
        QTest::mouseClick(form.sSpeedButton2, Qt::LeftButton);
        QCOMPARE(form.StringGrid1->RowCount(), 3);
        TStringGrid* grid = form.StringGrid1;
        const QPoint at = grid->visualRect(grid->model()->index(0, 1)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid->viewport(), &event);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        for (QAction* action : menu->actions()) {
            if (action->text() != QStringLiteral("Otevřít složku")) continue;
            menu->close();
            action->trigger();
            return;
        }
        QFAIL("no Otevřít složku");
    }

private slots:
    void initTestCase() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) QSKIP("dbus-daemon is missing (Debian's dbus package)");
        m_home = std::make_unique<TempTree>();
        m_home->add("bus.conf",
                    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                    "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig><type>session</type><listen>unix:tmpdir=" +
                        m_home->root() +
                        "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                        "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                        "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        QProcess bus;
        bus.start(daemon, {QStringLiteral("--config-file=") + q(m_home->path("bus.conf")),
                           QStringLiteral("--fork"), QStringLiteral("--print-address=1"),
                           QStringLiteral("--print-pid=1")});
        QVERIFY(bus.waitForFinished(30000));
        const QStringList lines =
            QString::fromUtf8(bus.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QVERIFY2(lines.size() == 2, qPrintable(bus.readAllStandardError()));
        m_address = lines[0];
        m_busPid = lines[1].toLongLong();
        QVERIFY(m_busPid > 0);
        // Before the window's first call: it takes the bus that this names.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        m_fileManagerSide = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(m_address, QStringLiteral("fake file manager")));
        QVERIFY(m_fileManagerSide->isConnected());
        QVERIFY(m_fileManagerSide->registerObject(kPath, &m_fake, QDBusConnection::ExportAllSlots));
        trawlet::window::startApplication();
    }

    void cleanupTestCase() {
        if (m_fileManagerSide) QDBusConnection::disconnectFromBus(m_fileManagerSide->name());
        if (m_busPid > 0) ::kill(static_cast<pid_t>(m_busPid), SIGTERM);
    }

    void init() {
        trawlet::settings::setRecentIniPath(m_home->path("recent.ini"));
        m_fake.calls.clear();
        m_fake.answers = true;
    }

    void cleanup() {
        m_fileManagerSide->unregisterService(kService);
        trawlet::settings::setRecentIniPath(std::string());
    }

    // The file goes as its file: URI, every byte of its name kept; the folder is not opened.
    void theFileManagerShowsTheFile() {
        QVERIFY(m_fileManagerSide->registerService(kService));
        trawlet::testing::FakeOpener opener;
        BoxCatcher catcher;
        TempTree tree;
        tree.add("sub/kůň a\xff.txt", "dog\n");
        auto form = makeForm();
        showFolderOfRowOne(tree, *form);
        QTRY_COMPARE(m_fake.calls.size(), 1);
        const QByteArray root = QByteArray::fromStdString(tree.root()).toPercentEncoding("/");
        QCOMPARE(m_fake.calls[0], QStringList{"file://" + QString::fromLatin1(root) +
                                              "/sub/k%C5%AF%C5%88%20a%FF.txt"});
        // Past the window's wait: still nothing opened.
        QTest::qWait(trawlet::window::kFileManagerWaitMs + 500);
        QVERIFY(!opener.started());
        QVERIFY(catcher.boxes.isEmpty());
    }

    // No file manager on the bus, or one that never answers: the folder opens instead, once.
    void theFolderOpensWhenNoFileManagerAnswers_data() {
        QTest::addColumn<bool>("present");
        QTest::newRow("none on the bus") << false;
        QTest::newRow("one that never answers") << true;
    }

    void theFolderOpensWhenNoFileManagerAnswers() {
        QFETCH(bool, present);
        if (present) QVERIFY(m_fileManagerSide->registerService(kService));
        m_fake.answers = false;
        trawlet::testing::FakeOpener opener;
        TempTree tree;
        tree.add("sub/a.txt", "dog\n");
        auto form = makeForm();
        showFolderOfRowOne(tree, *form);
        QTRY_VERIFY_WITH_TIMEOUT(opener.started(), 20000);
        QCOMPARE(opener.nextStart().arguments, tree.path("sub") + std::string(1, '\0'));
        QCOMPARE(m_fake.calls.size(), present ? 1 : 0);
        QTest::qWait(200);
        QVERIFY(!opener.started());
    }
};

QTEST_MAIN(FileManagerTest)
#include "FileManagerTest.moc"
