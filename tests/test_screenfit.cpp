#include "FakeOffice.h"
#include "ScriptedDialogs.h"
#include "TestSettings.h"

#include "filelist/Form1.h"
#include "propertyrun/Form2.h"
#include "shell/Window.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

// Both pages on a small screen: 1280 by 900 pixels at the scale factor 2, which leaves 640 by 450
// of the program's own pixels (set up in main).
class ScreenFitTest : public QObject {
    Q_OBJECT
    TestSettings settings;

    // Whether the page's control is shown in its scroll area, scrolled as it is now.
    static bool inView(QWidget* control)
    {
        auto* area = qobject_cast<QScrollArea*>(pageCanvas(*control->window())->parentWidget()->parentWidget());
        const QRect placed(control->mapTo(area->viewport(), QPoint()), control->size());
        return area->viewport()->rect().contains(placed);
    }

private slots:
    void init() { settings.reset(); }

    // The frame is whole inside the available area: centred, or kept where it was put; the
    // contents are cut to the area, with room for the scroll bars they then need.
    void placement_data()
    {
        QTest::addColumn<QSize>("wanted");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("at"); // (-1000, -1000): centred
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<bool>("scrolls");
        const QPoint centred(-1000, -1000);
        // Frame margins 4, 30, 4, 4 and scroll bars 16 wide throughout.
        QTest::newRow("fits, centred") << QSize(536, 319) << QRect(0, 0, 1280, 900) << centred
                                       << QRect(368, 273, 544, 353) << false;
        QTest::newRow("too tall at scale 2") << QSize(536, 503) << QRect(0, 0, 640, 450) << centred
                                             << QRect(40, 0, 560, 450) << true;
        QTest::newRow("too wide and tall") << QSize(900, 700) << QRect(0, 0, 640, 450) << centred
                                           << QRect(0, 0, 640, 450) << true;
        QTest::newRow("the vertical bar makes it too wide") << QSize(620, 500) << QRect(0, 0, 640, 450) << centred
                                                            << QRect(0, 0, 640, 450) << true;
        QTest::newRow("put partly beyond the right and bottom") << QSize(536, 319) << QRect(0, 0, 1280, 900)
                                                                << QPoint(1000, 800) << QRect(736, 547, 544, 353)
                                                                << false;
        QTest::newRow("put above and left of the screen") << QSize(536, 319) << QRect(0, 0, 1280, 900)
                                                          << QPoint(-50, -54) << QRect(0, 0, 544, 353) << false;
        QTest::newRow("second screen below a panel") << QSize(536, 503) << QRect(1280, 24, 1024, 744) << centred
                                                     << QRect(1520, 127, 544, 537) << false;
    }
    void placement()
    {
        QFETCH(QSize, wanted);
        QFETCH(QRect, available);
        QFETCH(QPoint, at);
        QFETCH(QRect, frame);
        QFETCH(bool, scrolls);
        const QMargins margins(4, 30, 4, 4);
        const PagePlacement place = placePage(wanted, margins, available, 16,
                                              at == QPoint(-1000, -1000) ? std::nullopt : std::optional<QPoint>(at));
        QCOMPARE(place.frame, frame);
        QCOMPARE(place.client, frame.marginsRemoved(margins));
        QCOMPARE(place.scrolls, scrolls);
        QVERIFY(available.contains(place.frame));
        if (!scrolls)
            QCOMPARE(place.client.size(), wanted);
    }

    // The options page is taller than the screen: it lies inside the screen, scrolls, can be
    // resized and maximized, and Tab brings "< Back" into view. The file list fits as it is.
    void pagesOnTheSmallScreen()
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        QCOMPARE(screen->devicePixelRatio(), 2.0);
        const QRect available = screen->availableGeometry();
        QCOMPARE(available.size(), QSize(640, 450));
        ScriptedDialogs d;
        FakeOffice office;
        Form1 f1(office);
        f1.Form_Load();
        DocumentRows list;
        Form2 f2(office, &f1, list);
        f2.Form_Load();
        for (QWidget* page : {static_cast<QWidget*>(&f1), static_cast<QWidget*>(&f2)}) {
            page->show();
            QVERIFY(QTest::qWaitForWindowExposed(page));
            QVERIFY2(available.contains(page->frameGeometry()), qPrintable(page->objectName()));
        }
        QCOMPARE(f1.size(), QSize(Form1::ClientWidth, Form1::ClientHeight));
        QCOMPARE(f1.minimumSize(), f1.maximumSize());
        QVERIFY(inView(f1.PushButton2));

        QVERIFY(f2.height() < Form2::ClientHeight);
        QVERIFY(f2.minimumHeight() < f2.maximumHeight());
        QVERIFY(f2.windowFlags() & Qt::WindowMaximizeButtonHint);
        QVERIFY(inView(f2.Frame1));
        QVERIFY(!inView(f2.PushButton2));
        QApplication::setActiveWindow(&f2);
        QVERIFY(QTest::qWaitForWindowActive(&f2));
        f2.PushButton1->setFocus(Qt::TabFocusReason);
        QTest::keyClick(f2.windowHandle(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), f2.PushButton2);
        QVERIFY(inView(f2.PushButton2));
        // The page keeps its whole width: only the height scrolls.
        QVERIFY(f2.width() >= Form2::ClientWidth);
        QCOMPARE(pageCanvas(f2)->width(), Form2::ClientWidth);
        QVERIFY(inView(f2.Text13));
    }
};

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    QFile config(dir.filePath("screen.json"));
    if (!config.open(QIODevice::WriteOnly)
        || config.write(R"({"screens": [{"name": "small", "width": 1280, "height": 900, "logicalDpi": 96}]})") < 0)
        return 1;
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    ScreenFitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_screenfit.moc"
