#include "FakeOffice.h"
#include "ScriptedDialogs.h"
#include "TestSettings.h"

#include "filelist/Form1.h"
#include "shell/Look.h"
#include "shell/Pointer.h"
#include "shell/ProgramFolder.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {

const QString Resources = QStringLiteral(HV_RESOURCES);

// A program folder holding the named files of the project's own resources.
struct ProgramFolder {
    QTemporaryDir dir;
    explicit ProgramFolder(const QStringList& files = {})
    {
        for (const QString& f : files) {
            QDir(dir.path()).mkpath(QFileInfo(f).path());
            QFile::copy(Resources + '/' + f, dir.path() + '/' + f);
        }
        setProgramFolder(dir.path());
    }
    ~ProgramFolder() { setProgramFolder({}); }
};

bool hasFormLook(const QWidget& w)
{
    return w.autoFillBackground() && w.palette().isBrushSet(QPalette::Active, QPalette::Window)
        && w.palette().color(QPalette::Window) == w.palette().color(QPalette::Button);
}

} // namespace

class LookTest : public QObject {
    Q_OBJECT
    TestSettings settings;

private slots:
    void init() { settings.reset(); }

    void fileExists_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("exists");
        QTest::newRow("file") << "HAND-M.CUR" << true;
        QTest::newRow("folder") << "Samples" << true;
        QTest::newRow("missing") << "nothing.odt" << false;
        QTest::newRow("in a missing folder") << "none/a.odt" << false;
        QTest::newRow("empty") << "" << false;
    }
    void fileExists()
    {
        QFETCH(QString, name);
        QFETCH(bool, exists);
        QCOMPARE(FileExists(name.isEmpty() ? name : Resources + '/' + name), exists);
    }

    // The pointer images the project ships load, and the hand is found beside the program.
    void shippedPointers()
    {
        for (const char* name : {"HAND-M.CUR", "drag.ico"}) {
            const auto cursor = loadCursorFile(Resources + '/' + name);
            QVERIFY2(cursor, name);
            QCOMPARE(cursor->pixmap().size(), QSize(32, 32));
        }
        {
            ProgramFolder folder({"HAND-M.CUR"});
            QVERIFY(loadHandCursor());
        }
        ProgramFolder empty;
        QVERIFY(!loadHandCursor());
    }

    // Start-up takes the skin and the button face only when the skin file is there.
    void skin_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("skinned");
        QTest::newRow("skin") << QStringList{"x/o.cjs"} << true;
        QTest::newRow("no skin") << QStringList{} << false;
    }
    void skin()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, skinned);
        ProgramFolder folder(files);
        ScriptedDialogs d;
        FakeOffice office;
        Form1 f(office);
        auto* label = new QLabel(QStringLiteral("label"), &f);
        QVERIFY(f.Form_Load());
        QVERIFY(d.failures().isEmpty());
        QCOMPARE(hasFormLook(f), skinned);
        QCOMPARE(hasFormLook(*label), skinned);
        QVERIFY(!hasFormLook(*f.PushButton1));
        QVERIFY(!hasFormLook(*f.ListView1));
        QCOMPARE(f.styleSheet().contains("QPushButton"), skinned);
    }

    // A folder where the skin file should be is no skin.
    void skinFolderIsNoSkin()
    {
        ProgramFolder folder;
        QDir(folder.dir.path()).mkpath("x/o.cjs");
        QWidget form;
        ApplySkin(form);
        QVERIFY(!hasFormLook(form));
        QVERIFY(form.styleSheet().isEmpty());
    }

    void formLook()
    {
        ProgramFolder folder; // no skin: the plain look does not care
        QWidget form;
        auto* frame = new QGroupBox(&form);
        QWidget* takes[] = {new QRadioButton(frame), new QCheckBox(&form), frame, new QLabel(&form)};
        QWidget* leaves[] = {new QPushButton(&form), new QTreeWidget(&form)};
        ApplyFormLook(form);
        QVERIFY(hasFormLook(form));
        for (QWidget* w : takes)
            QVERIFY2(hasFormLook(*w), w->metaObject()->className());
        for (QWidget* w : leaves)
            QVERIFY2(!hasFormLook(*w), w->metaObject()->className());
        QVERIFY(form.styleSheet().isEmpty());
    }

    // Every button of the file list shows the hand, or the arrow when the hand file is missing;
    // while busy, the hourglass stays.
    void hoverPointers_data()
    {
        QTest::addColumn<bool>("handFile");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<Qt::CursorShape>("overButton");
        QTest::newRow("hand") << true << false << Qt::BitmapCursor;
        QTest::newRow("no hand file") << false << false << Qt::ArrowCursor;
        QTest::newRow("busy") << true << true << Qt::WaitCursor;
    }
    void hoverPointers()
    {
        QFETCH(bool, handFile);
        QFETCH(bool, busy);
        QFETCH(Qt::CursorShape, overButton);
        ProgramFolder folder(handFile ? QStringList{"HAND-M.CUR"} : QStringList{});
        ScriptedDialogs d;
        FakeOffice office;
        Form1 f(office);
        f.Form_Load();
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        if (busy)
            f.setMousePointer(pointer::Busy);
        const int expected = busy ? pointer::Busy : pointer::Custom;
        for (QPushButton* b : {f.PushButton1, f.PushButton2, f.PushButton3, f.PushButton4, f.PushButton8,
                               f.PushButton9}) {
            QTest::mouseMove(f.windowHandle(), QPoint(2, 2));
            QTest::mouseMove(f.windowHandle(), b->mapTo(&f, QPoint(5, 5)));
            QVERIFY2(f.mousePointer() == expected, qPrintable(b->objectName()));
            QCOMPARE(f.cursor().shape(), overButton);
        }
        QTest::mouseMove(f.windowHandle(), f.ListView1->viewport()->mapTo(&f, QPoint(5, 5)));
        QCOMPARE(f.cursor().shape(), busy ? Qt::WaitCursor : Qt::ArrowCursor);
    }
};

QTEST_MAIN(LookTest)
#include "test_look.moc"
