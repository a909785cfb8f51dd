// The toolkit classes where they do more than the Qt widget under them: the boxes as the
// user sees them, the folder edit's typing limit, the speed button's blended glyph.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "platform/toolkit/TApplication.h"
#include "platform/toolkit/TsDirectoryEdit.h"
#include "platform/toolkit/TsSpeedButton.h"
#include "search/EInOutError.h"
#include "support/Modal.h"
#include "window/Glyphs.h"
#include "window/Startup.h"

class ToolkitTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { trawlet::window::startApplication(); }

    // Both boxes are modal, captioned with the title, and have a single "OK"; only the
    // error box has an icon, and only its text, made of a failure's message, gets the
    // closing full stop. Their texts are plain: a name that looks like markup shows as its
    // characters.
    void boxesAsShown_data() {
        QTest::addColumn<bool>("error");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("icon");
        const int none = QMessageBox::NoIcon;
        const int stop = QMessageBox::Critical;
        QTest::newRow("message") << false << QStringLiteral("Musíte nastavit adresář...")
                                 << QStringLiteral("Musíte nastavit adresář...") << none;
        QTest::newRow("error") << true << QStringLiteral("File not found")
                               << QStringLiteral("File not found.") << stop;
        const QString markup = QStringLiteral("<b>x</b> &amp; <i>y");
        QTest::newRow("message with markup") << false << markup << markup << none;
        QTest::newRow("error with markup")
            << true << QStringLiteral("Unable to write to /opt/<b>x</b>/recent.ini")
            << QStringLiteral("Unable to write to /opt/<b>x</b>/recent.ini.") << stop;
    }

    void boxesAsShown() {
        QFETCH(bool, error);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(int, icon);
        QString caption;
        QString labelText;
        int format = -1;
        int shownIcon = -1;
        QStringList buttons;
        bool modal = false;
        trawlet::testing::whenModal<QMessageBox>([&](QMessageBox* box) {
            caption = box->windowTitle();
            // What the label draws, not what the box was given.
            auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            QVERIFY(label);
            labelText = label->text();
            format = label->textFormat();
            shownIcon = box->icon();
            modal = box->isModal();
            for (QAbstractButton* button : box->buttons()) buttons << button->text();
            box->buttons().first()->click();
        });
        // The error box shows what the window makes of a failure's message.
        if (error)
            Application->ShowException(
                QString::fromStdString(trawlet::search::errorBoxText(text.toStdString())));
        else
            Application->ShowMessage(text);
        QCOMPARE(caption, QStringLiteral("Trawlet 1.0"));
        QCOMPARE(labelText, shown);
        QCOMPARE(format, int(Qt::PlainText));
        QCOMPARE(shownIcon, icon);
        QVERIFY(modal);
        QCOMPARE(buttons, QStringList{QStringLiteral("OK")});
    }

    // Typing stops at the limit; a longer text set by the program stays whole and can be
    // shortened, but not lengthened, by typing.
    void folderEditTypingLimit() {
        TsDirectoryEdit edit;
        edit.MaxLength = 10;
        edit.show();
        QTest::keyClicks(&edit, QStringLiteral("abcdefghijkl"));
        QCOMPARE(edit.text(), QStringLiteral("abcdefghij"));

        const QString loaded(300, QLatin1Char('x'));
        edit.setText(loaded);
        QCOMPARE(edit.text(), loaded);
        QTest::keyClick(&edit, Qt::Key_End);
        QTest::keyClicks(&edit, QStringLiteral("y"));
        QCOMPARE(edit.text(), loaded);
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QCOMPARE(edit.text().size(), 299);
    }

    // At rest the glyph is 60 % glyph and 40 % face; under the mouse it is the glyph itself.
    // Magenta is never drawn.
    void speedButtonBlendsItsGlyphAtRest() {
        TsSpeedButton button;
        button.setGlyph(trawlet::window::stopGlyph());
        button.Blend = 40;
        button.resize(23, 22);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        const QPoint centre(11, 11);  // the middle of the cross
        const QColor glyph = trawlet::window::stopGlyph().pixelColor(9, 9);

        TsSpeedButton face;  // the same button without a glyph
        face.resize(23, 22);
        face.show();
        const QColor plain = face.grab().toImage().pixelColor(centre);

        // The offscreen screen may have put the pointer over the new button.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&button, &leave);
        const QImage rest = button.grab().toImage();
        const QColor blended = rest.pixelColor(centre);
        const auto mix = [](int g, int f) { return (g * 60 + f * 40) / 100; };
        QVERIFY(qAbs(blended.red() - mix(glyph.red(), plain.red())) <= 2);
        QVERIFY(qAbs(blended.green() - mix(glyph.green(), plain.green())) <= 2);
        QVERIFY(qAbs(blended.blue() - mix(glyph.blue(), plain.blue())) <= 2);

        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&button, &enter);
        const QImage hot = button.grab().toImage();
        QCOMPARE(hot.pixelColor(centre), glyph);

        for (const QImage& image : {rest, hot}) {
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    QVERIFY(image.pixelColor(x, y) != QColor(255, 0, 255));
        }
    }
};

QTEST_MAIN(ToolkitTest)
#include "ToolkitTest.moc"
