// What the window's look takes from the installed system: the font, whose captions must fit
// also where the condensed face is missing (CTest runs this once more with a font
// configuration that hides it), and the icon compiled in from the installed icon's files.
#include <QCheckBox>
#include <QFontDatabase>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <memory>

#include "platform/toolkit/TsBevel.h"
#include "platform/toolkit/TsPanel.h"
#include "settings/RecentSettings.h"
#include "support/TempTree.h"
#include "window/Glyphs.h"
#include "window/Startup.h"
#include "window/TForm1.h"
#include "window/WindowFont.h"

namespace {

QString captionOf(QWidget* control) {
    if (auto* box = qobject_cast<QCheckBox*>(control)) return box->text();
    return qobject_cast<QLabel*>(control)->text();
}

int textWidth(QWidget* control) {
    return control->fontMetrics().horizontalAdvance(captionOf(control));
}

// Where the control draws its caption, as its style lays it out: beside the indicator for a
// check box, inside the margins for a label.
int textRoom(QWidget* control) {
    if (auto* box = qobject_cast<QCheckBox*>(control)) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        return box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
    }
    return control->contentsRect().width();
}

}  // namespace

class WindowLookTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        trawlet::window::startApplication();
        const QString hidden = QString::fromUtf8(qgetenv("TRAWLET_HIDDEN_FACE"));
        if (!hidden.isEmpty() && trawlet::window::ownFaces().contains(hidden)) {
            QSKIP(
                "the program brings this face itself here (Windows): no font configuration "
                "can hide it, so the narrowed stand-in is never chosen");
        }
        m_home = std::make_unique<trawlet::testing::TempTree>();
        trawlet::settings::setRecentIniPath(m_home->path("recent.ini"));
    }

    void cleanupTestCase() {
        trawlet::settings::setRecentIniPath(std::string());
        m_home.reset();
    }

    void theHiddenFaceIsReallyMissing() {
        const QByteArray hidden = qgetenv("TRAWLET_HIDDEN_FACE");
        if (hidden.isEmpty()) QSKIP("run with every installed face");
        QVERIFY(!QFontDatabase::hasFamily(QString::fromUtf8(hidden)));
    }

    // A caption wider than its control is cut ("Prohledat podadresá"); one that reaches into
    // the next control is hidden under it.
    void everyCaptionFitsItsPlace() {
        trawlet::window::TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QList<QWidget*> controls =
            form.sPanel1->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        int captions = 0;
        for (QWidget* control : controls) {
            const bool caption =
                qobject_cast<QCheckBox*>(control) || qobject_cast<QLabel*>(control);
            if (!caption || !control->isVisible() || captionOf(control).isEmpty()) continue;
            ++captions;
            const QString name = control->objectName();
            QVERIFY2(textWidth(control) <= textRoom(control),
                     qPrintable(QStringLiteral("%1: %2 > %3")
                                    .arg(name)
                                    .arg(textWidth(control))
                                    .arg(textRoom(control))));
            for (QWidget* other : controls) {
                // The bevel only draws a line along its top edge, above the last row.
                if (other == control || !other->isVisible() || qobject_cast<TsBevel*>(other)) {
                    continue;
                }
                QVERIFY2(!control->geometry().intersects(other->geometry()),
                         qPrintable(name + " overlaps " + other->objectName()));
            }
        }
        QCOMPARE(captions, 8);  // three labels, four check boxes, the link label
    }

    void theIconHasEverySize() {
        const QList<QSize> sizes = trawlet::window::programIcon().availableSizes();
        for (const int side : {16, 24, 32, 48, 64, 128, 256}) {
            QVERIFY2(sizes.contains(QSize(side, side)), qPrintable(QString::number(side)));
        }
    }

private:
    std::unique_ptr<trawlet::testing::TempTree> m_home;
};

QTEST_MAIN(WindowLookTest)
#include "WindowLookTest.moc"
