/*
 * Tests how Form1 adds rows: by the file dialog, by a folder scan with an extension prompt, by
 * dropping paths and by the samples button. ScriptedDialogs answers every box, and a FakeOffice is
 * handed to the window. Most cases check the rows, the boxes shown, the stored settings and that
 * the pointer is back to default. Several cases inject input while an add runs, through a
 * zero-delay timer, a rowsInserted handler or the OnBusy filter, to show that the busy window
 * ignores it. TestSettings keeps settings in a temporary folder, and init resets them before each
 * case.
 */
#include "FakeOffice.h"
#include "FolderTree.h"
#include "ScriptedDialogs.h"
#include "TestSettings.h"

#include "folders/AddPaths.h"
#include "filelist/Form1.h"
#include "shell/Dialogs.h"
#include "shell/FailureReport.h"
#include "shell/Pointer.h"
#include "shell/ProgramEnd.h"
#include "shell/ProgramFolder.h"
#include "shell/Settings.h"

#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

namespace {
// The exact text the folder prompt must show, compared in addFolder; the carriage returns are part
// of it.
const QString Prompt = QStringLiteral(
    "Enter file extension to load:\r\r(* for all files, txt for all txt files, doc for all doc files, etc.)");

// A tree with documents, lock files, hidden files and other types on two levels.
QStringList documentTree()
{
    // addFolder's expected rows leave out the names starting with ~ or .~lock and .hidden.odt, but
    // keep .readonly.odt, which makeReadOnly leaves with owner read only. Deep.ODT shows the
    // extension matches without regard to case.
    return {"docs/report.odt", "docs/~lock.report.odt#", "docs/~report.odt", "docs/.~lock.x.odt#",
            "docs/.hidden.odt", "docs/.readonly.odt", "docs/notes.txt", "docs/README",
            "docs/sub/Deep.ODT", "docs/sub/more/x.ott"};
}

void makeReadOnly(const FolderTree& t, const QString& entry)
{
    QFile::setPermissions(t.path(entry), QFileDevice::ReadOwner);
}

// A folder "big" holding count documents.
QStringList manyFiles(int count)
{
    QStringList entries;
    // Numbers are zero-padded to four digits, so i = 7 gives big/0007.odt, and name order matches
    // number order up to 9999.
    for (int i = 0; i < count; ++i)
        entries << QStringLiteral("big/%1.odt").arg(i, 4, 10, QLatin1Char('0'));
    return entries;
}

// Runs once when the window turns busy: what it arms runs at the first yield of the add.
class OnBusy : public QObject {
public:
    OnBusy(Form1& f, std::function<void()> armed) : f_(f), armed_(std::move(armed)) { f.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Fires on the first cursor change seen while busy. std::exchange empties armed_ so the
        // action is queued once only, and the zero-delay timer runs it at the next turn of the
        // event loop, when the add yields.
        if (event->type() == QEvent::CursorChange && f_.busy() && armed_) {
            QTimer::singleShot(0, &f_, std::exchange(armed_, nullptr));
        }
        // Returning false lets the window handle every event as usual.
        return false;
    }

private:
    Form1& f_;
    std::function<void()> armed_;
};

QList<QUrl> urls(const QStringList& paths)
{
    QList<QUrl> list;
    for (const QString& p : paths)
        list << QUrl::fromLocalFile(p);
    return list;
}
} // namespace

class AddFilesTest : public QObject {
    Q_OBJECT
    TestSettings settings;

    QStringList paths(const FolderTree& t, const QStringList& entries)
    {
        QStringList list;
        for (const QString& e : entries)
            list << t.path(e);
        return list;
    }

    // Sends a drag entering and a drop of data to the list; true when the list accepted both.
    static bool drop(Form1& f, QMimeData& data)
    {
        // Both events go to the viewport, which is where an item view receives drag and drop
        // events.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(f.ListView1->viewport(), &enter);
        QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(f.ListView1->viewport(), &dropped);
        return enter.isAccepted() && dropped.isAccepted();
    }

private slots:
    // Each case starts from empty settings.
    void init() { settings.reset(); }

    void addByDialog_data()
    {
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("cancel") << QStringList() << QStringList();
        // One chosen path is kept as returned, doubled slash included. Several are cleaned of
        // doubled slashes, while duplicates stay.
        QTest::newRow("one file, as returned") << QStringList{"/nowhere//x.txt"} << QStringList{"/nowhere//x.txt"};
        QTest::newRow("several in the root")
            << QStringList{"/a.odt", "/b.ott"} << QStringList{"/a.odt", "/b.ott"};
        QTest::newRow("several, cleaned")
            << QStringList{"/d//a.odt", "/d//b.odt", "/d//a.odt"} << QStringList{"/d/a.odt", "/d/b.odt", "/d/a.odt"};
    }
    void addByDialog()
    {
        QFETCH(QStringList, chosen);
        QFETCH(QStringList, rows);
        ScriptedDialogs d;
        d.fileAnswers.push_back(chosen);
        FakeOffice office;
        Form1 f(office);
        f.appendRow("/already.odt");
        f.PushButton1_Click();
        // The row added before the click stays first, and the new rows follow it.
        QCOMPARE(f.rows(), QStringList{"/already.odt"} + rows);
        QCOMPARE(d.shown.size(), 1);
        QCOMPARE(d.shown[0].kind, ShownBox::OpenFiles);
        QCOMPARE(d.shown[0].text, "Add File(s) - Hold Ctrl to select multiple files");
        QCOMPARE(d.shown[0].extra, "OpenOffice Writer Documents (*.odt *.ott)");
    }

    void addFolder_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("odt") << "odt"
                             << QStringList{"docs/.readonly.odt", "docs/report.odt", "docs/sub/Deep.ODT"};
        QTest::newRow("all") << "*"
                             << QStringList{"docs/.readonly.odt", "docs/notes.txt", "docs/README",
                                            "docs/report.odt", "docs/sub/Deep.ODT", "docs/sub/more/x.ott"};
        // The answer is used as a bare extension, so a leading dot matches nothing.
        QTest::newRow("dot odt finds nothing") << ".odt" << QStringList();
    }
    void addFolder()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, rows);
        FolderTree t(documentTree());
        makeReadOnly(t, "docs/.readonly.odt");
        ScriptedDialogs d;
        d.inputAnswers.push_back(answer);
        d.folderAnswers.push_back(t.path("docs"));
        // The stored last folder becomes the browser's initial folder, checked in shown[1].extra
        // below.
        writeSetting(key::LastFolder, "/earlier");
        FakeOffice office;
        Form1 f(office);

        // While the scan yields, the window is busy and clearing is blocked.
        bool busyDuringScan = false;
        // Runs at the scan's first yield: the window must be busy, the directly appended row must
        // be kept, and the Clear List click must not remove it.
        QTimer::singleShot(0, &f, [&] {
            busyDuringScan = f.busy();
            f.appendRow("/between.odt");
            f.PushButton8_Click();
        });
        f.PushButton4_Click();

        QVERIFY(busyDuringScan);
        QCOMPARE(f.mousePointer(), pointer::Default);
        // /between.odt coming first and surviving proves the clear during the scan was ignored.
        QCOMPARE(f.rows(), QStringList{"/between.odt"} + paths(t, rows));
        QCOMPARE(d.shown.size(), 2);
        QCOMPARE(d.shown[0].text, Prompt);
        // Settings were reset, so the prompt proposes odt when nothing is stored.
        QCOMPARE(d.shown[0].extra, "odt");
        QCOMPARE(d.shown[1].text, "Please select folder:");
        QCOMPARE(d.shown[1].extra, "/earlier");
        // Both the answer and the chosen folder are stored for the next add.
        QCOMPARE(readSetting(key::Extension), answer);
        QCOMPARE(readSetting(key::LastFolder), t.path("docs"));
        QVERIFY(d.failures().isEmpty());
    }

    // Clicks on Clear List and Delete made while the files of a folder are being listed and
    // appended wait in the queue; they reach the window while it is still busy and change nothing.
    void queuedInputWhileBusyIsIgnored()
    {
        FolderTree t;
        t.add(manyFiles(600));
        ScriptedDialogs d;
        d.inputAnswers.push_back("odt");
        d.folderAnswers.push_back(t.path("big"));
        FakeOffice office;
        Form1 f(office);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        bool posted = false;
        // Acts on the first inserted row only; posted keeps later inserts from posting input
        // again.
        connect(f.ListView1->model(), &QAbstractItemModel::rowsInserted, &f, [&] {
            if (posted)
                return;
            posted = true;
            QVERIFY(f.busy());
            f.ListView1->setCurrentItem(f.ListView1->topLevelItem(0));
            f.ListView1->setFocus();
            // As the platform queues them: a click on Clear List, then Delete in the list.
            const QPoint clear = f.PushButton8->mapTo(&f, f.PushButton8->rect().center());
            // The events are posted, not sent, so press and release wait in the queue and reach
            // the window while the add yields, as real clicks do.
            for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
                QCoreApplication::postEvent(f.windowHandle(), new QMouseEvent(type, clear, f.mapToGlobal(clear), Qt::LeftButton,
                                                                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                                                              Qt::NoModifier));
            for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
                QCoreApplication::postEvent(f.windowHandle(), new QKeyEvent(type, Qt::Key_Delete, Qt::NoModifier));
        });
        f.PushButton4_Click();
        QVERIFY(posted);
        // Dispatches whatever is still queued after the add, so any late effect of the posted
        // input would show in the row count.
        QCoreApplication::processEvents();
        QCOMPARE(f.rows().size(), 600);
        QCOMPARE(f.mousePointer(), pointer::Default);
        QVERIFY(d.failures().isEmpty());
        // Not busy any more, the same click clears.
        QTest::mouseClick(f.PushButton8, Qt::LeftButton);
        QCOMPARE(f.rows().size(), 0);
    }

    // Closing the window while a folder is being added ends the program then, not after the add.
    // The program ends its process, so the case runs in a child process of this test.
    void closingWhileBusyEndsAtOnce()
    {
        // In the child the variable holds the folder to add. The parent sets it and starts this
        // same function in a new process.
        const QString given = qEnvironmentVariable("HV_CLOSE_WHILE_BUSY");
        if (!given.isEmpty()) {
            ScriptedDialogs d;
            d.inputAnswers.push_back("odt");
            d.folderAnswers.push_back(given);
            FakeOffice office;
            Form1 f(office);
            f.show();
            QVERIFY(QTest::qWaitForWindowExposed(&f));
            // The hook prints the row count when the program ends; the parent reads that line to
            // see the end came in the middle of the add.
            atProgramEnd([&] { std::printf("rows when the program ended: %d\n", int(f.rows().size())); });
            bool posted = false;
            // The first inserted row posts a close event. The program must end then, so the line
            // "the add ended" must never print.
            connect(f.ListView1->model(), &QAbstractItemModel::rowsInserted, &f, [&] {
                if (!posted)
                    QCoreApplication::postEvent(f.windowHandle(), new QCloseEvent);
                posted = true;
            });
            f.PushButton4_Click();
            std::printf("the add ended\n");
            return;
        }
        // The tree belongs to this process, which removes it.
        FolderTree t(manyFiles(2000));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HV_CLOSE_WHILE_BUSY", t.path("big"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {"closingWhileBusyEndsAtOnce"});
        QVERIFY(child.waitForFinished(120000));
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(!out.contains("the add ended"), qPrintable(out));
        const QRegularExpressionMatch rows = QRegularExpression("rows when the program ended: (\\d+)").match(out);
        QVERIFY2(rows.hasMatch(), qPrintable(out));
        // Fewer than all 2000 rows proves the program ended while the add was still running.
        QVERIFY(rows.captured(1).toInt() < 2000);
    }

    void addFolderCancelled()
    {
        FolderTree t(documentTree());
        ScriptedDialogs d;
        FakeOffice office;
        Form1 f(office);
        writeSetting(key::Extension, "txt");
        writeSetting(key::LastFolder, t.path("docs"));

        // No input answer is queued, so the prompt is cancelled, and the proposed extension txt
        // stays stored unchanged.
        f.PushButton4_Click(); // the input box cancelled
        QCOMPARE(d.shown.size(), 1);
        QCOMPARE(d.shown[0].extra, "txt");
        QCOMPARE(readSetting(key::Extension), "txt");

        d.inputAnswers.push_back("ott");
        // The extension answer is stored before the folder browser opens, so it stays ott though
        // the browser is cancelled.
        f.PushButton4_Click(); // the folder browser cancelled
        QCOMPARE(d.shown.size(), 3);
        QCOMPARE(d.shown[2].extra, t.path("docs"));
        QCOMPARE(readSetting(key::Extension), "ott");
        QCOMPARE(readSetting(key::LastFolder), t.path("docs"));

        QCOMPARE(f.rows(), QStringList());
        QCOMPARE(f.mousePointer(), pointer::Default);
        QVERIFY(d.failures().isEmpty());
    }

    void dropFoldersAndFiles()
    {
        FolderTree t({"one/a.odt", "one/b.doc", "one/~tmp.odt", "one/in/c", "two/d.odt", "file.bin", "plain.odt"});
        ScriptedDialogs d;
        FakeOffice office;
        Form1 f(office);
        QMimeData data;
        // A name that does not exist is no row.
        data.setUrls(urls({t.path("one/"), t.path("two"), t.path("file.bin"), t.path("gone.odt")}));
        // The dropped path one/ ends with a slash and its files are still listed.
        QVERIFY(drop(f, data));
        // A dropped folder gives all its files at any depth and of any extension, c without one
        // included, except ~tmp.odt. A dropped file is added as it is.
        QCOMPARE(f.rows(), paths(t, {"one/a.odt", "one/b.doc", "one/in/c", "two/d.odt", "file.bin"}));
        QCOMPARE(f.mousePointer(), pointer::Default);
        QVERIFY(d.failures().isEmpty());
    }

    // Text and addresses of other kinds are refused; beside a local file they are left out.
    void dropOfOtherDataIsRefused()
    {
        FolderTree t({"plain.odt"});
        FakeOffice office;
        Form1 f(office);
        QMimeData text;
        text.setText(t.path("plain.odt"));
        QMimeData remote;
        remote.setUrls({QUrl("https://example.com/a.odt"), QUrl("ftp://example.com/b.odt")});
        // Plain text naming a local path, and remote URLs, are both refused at drag enter with the
        // drop action set to ignore.
        for (QMimeData* data : {&text, &remote}) {
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(f.ListView1->viewport(), &enter);
            QVERIFY(!enter.isAccepted());
            QCOMPARE(enter.dropAction(), Qt::IgnoreAction);
            QVERIFY(!drop(f, *data));
        }
        QCOMPARE(f.rows(), QStringList());
        QMimeData mixed;
        // A drag that mixes a remote and a local URL is accepted, and only the local file becomes
        // a row.
        mixed.setUrls({QUrl("https://example.com/a.odt"), QUrl::fromLocalFile(t.path("plain.odt"))});
        QVERIFY(drop(f, mixed));
        QCOMPARE(f.rows(), QStringList{t.path("plain.odt")});
    }

    // Every kind of input made while rows are being added, by every way of adding: ignored. The
    // rows listed before survive, the options page stays hidden, and only the add's own boxes came.
    void busyInputDuringEachAdd_data()
    {
        QTest::addColumn<QString>("add");
        QTest::addColumn<QString>("input");
        // Four ways of adding times nine inputs give 36 rows, each named after its pair.
        for (const char* add : {"file dialog", "folder", "drop", "samples"})
            for (const char* input : {"Clear", "Delete", "double-click", "Next", "Enter on Next", "Add Files",
                                      "Add All", "samples", "drop"})
                QTest::addRow("%s, %s", add, input) << QString(add) << QString(input);
    }
    void busyInputDuringEachAdd()
    {
        QFETCH(QString, add);
        QFETCH(QString, input);
        FolderTree t(manyFiles(300));
        t.add({"Samples/s1.odt", "Samples/s2.odt", "other.odt"});
        // The program folder points at the tree so the samples button finds Samples; the scope
        // guard resets it whatever the outcome.
        setProgramFolder(t.root());
        const auto programBack = qScopeGuard([] { setProgramFolder({}); });
        ScriptedDialogs d;
        FakeOffice office;
        Form1 f(office);
        int created = 0;
        QWidget page;
        // The options page factory counts its calls. created must stay 0, showing that no input
        // opened the options page.
        f.setOptionsPage([&] { ++created; return &page; });
        const QStringList before{"/before/1.odt", "/before/2.odt"};
        for (const QString& p : before)
            f.appendRow(p);
        f.show();
        // Keys sent to the window handle go to the focused widget of the active window, so the
        // window is made active first.
        QApplication::setActiveWindow(&f);
        QVERIFY(QTest::qWaitForWindowActive(&f));
        f.ListView1->setCurrentItem(f.ListView1->topLevelItem(0));

        auto at = [&](QWidget* w) { return w->mapTo(&f, w->rect().center()); };
        auto clickOn = [&](QWidget* w) { QTest::mouseClick(f.windowHandle(), Qt::LeftButton, {}, at(w)); };
        bool busyThen = false;
        bool dropRefused = false;
        // The armed action runs once, at the add's first yield, and replays the chosen input
        // through the window as real clicks and keys would arrive.
        OnBusy onBusy(f, [&] {
            busyThen = f.busy();
            const QPoint firstRow =
                f.ListView1->viewport()->mapTo(&f, f.ListView1->visualItemRect(f.ListView1->topLevelItem(0)).center());
            if (input == "Clear") {
                clickOn(f.PushButton8);
            } else if (input == "Delete") {
                f.ListView1->setFocus();
                QTest::keyClick(f.windowHandle(), Qt::Key_Delete);
            } else if (input == "double-click") {
                QTest::mouseDClick(f.windowHandle(), Qt::LeftButton, {}, firstRow);
            } else if (input == "Next") {
                clickOn(f.PushButton2);
            } else if (input == "Enter on Next") {
                f.PushButton2->setFocus();
                QTest::keyClick(f.windowHandle(), Qt::Key_Return);
            } else if (input == "Add Files") {
                // Answers are queued so that a handled click would add a row or show a box and
                // fail the checks below.
                d.fileAnswers.push_back({t.path("other.odt")});
                clickOn(f.PushButton1);
            } else if (input == "Add All") {
                d.inputAnswers.push_back("odt");
                d.folderAnswers.push_back(t.root());
                clickOn(f.PushButton4);
            } else if (input == "samples") {
                clickOn(f.PushButton9);
            } else {
                QMimeData other;
                other.setUrls(urls({t.path("other.odt")}));
                // Only the drop input sets dropRefused, and it must end true.
                dropRefused = !drop(f, other);
            }
        });

        const QStringList big = paths(t, manyFiles(300));
        QStringList added;
        QList<ShownBox::Kind> ownBoxes;
        if (add == "file dialog") {
            d.fileAnswers.push_back(big);
            added = big;
            // ownBoxes lists the boxes the add itself shows; any other kind in d.shown would come
            // from the injected input.
            ownBoxes = {ShownBox::OpenFiles};
            clickOn(f.PushButton1);
        } else if (add == "folder") {
            d.inputAnswers.push_back("odt");
            d.folderAnswers.push_back(t.path("big"));
            added = big;
            ownBoxes = {ShownBox::Input, ShownBox::BrowseFolder};
            clickOn(f.PushButton4);
        } else if (add == "drop") {
            QMimeData data;
            data.setUrls(urls({t.path("big")}));
            QVERIFY(drop(f, data));
            // A drop shows no box, so ownBoxes stays empty.
            added = big;
        } else {
            added = paths(t, {"Samples/s1.odt", "Samples/s2.odt"});
            // The samples add shows a question box. With no answer queued it answers No, and the
            // two samples are still expected as rows.
            ownBoxes = {ShownBox::Question};
            clickOn(f.PushButton9);
        }
        // Lets queued events run so that effects of the injected input, if any, show before the
        // checks.
        QCoreApplication::processEvents();

        QVERIFY(busyThen);
        QCOMPARE(f.rows(), before + added);
        QCOMPARE(created, 0);
        QVERIFY(!page.isVisible());
        QVERIFY(f.isVisible());
        QCOMPARE(f.mousePointer(), pointer::Default);
        QList<ShownBox::Kind> shown;
        for (const ShownBox& box : std::as_const(d.shown))
            shown << box.kind;
        QCOMPARE(shown, ownBoxes);
        QCOMPARE(dropRefused, input == "drop");
    }

    void dropGoesOnAfterAFailure()
    {
        FolderTree t({"one/a.odt", "one/b.odt", "two/c.odt", "x.odt"});
        ScriptedDialogs d;
        // A list that refuses some paths.
        struct Refusing : DocumentRows {
            // Paths ending in a.odt or /x.odt throw Failure instead of being appended; all others
            // go to the base rows.
            void append(const QString& path) override
            {
                if (path.endsWith("a.odt") || path.endsWith("/x.odt"))
                    throw Failure("cannot add " + path);
                DocumentRows::append(path);
            }
        } rows;
        // Each refused path gives a failure box, and the paths after a failure are still added.
        AddDroppedPaths({t.path("one"), t.path("x.odt"), t.path("two")}, failureBox(nullptr), rows);
        QCOMPARE(rows.rows(), paths(t, {"one/b.odt", "two/c.odt"}));
        // Failures come in the order the paths were met: one/a.odt inside the first folder, then
        // the dropped x.odt.
        QCOMPARE(d.failures(),
                 (QStringList{failureReportText("cannot add " + t.path("one/a.odt"),
                                                location::Drop, 126),
                              failureReportText("cannot add " + t.path("x.odt"), location::Drop, 102)}));
    }
};

// QTEST_MAIN gives the program its main, and a function name on the command line, as the child
// runs pass, selects one case.
QTEST_MAIN(AddFilesTest)
#include "test_addfiles.moc"
