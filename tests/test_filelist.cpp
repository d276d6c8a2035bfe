/*
 * Qt Test cases for the file-list window Form1, run against a FakeOffice and ScriptedDialogs that
 * record every box shown and supply scripted answers. TestSettings is reset before each case. Most
 * cases build their own dialogs, office and form, call Form_Load, show the form and drive it
 * through real key and mouse events. The cases cover path collapsing, start-up and layout, damaged
 * settings, a missing office, and removing rows by Delete and double-click. They also cover Clear
 * and Next, a list held by a run, Help, keyboard shortcuts, long paths and the hover pointer.
 */
#include "FakeOffice.h"
#include "ScriptedDialogs.h"
#include "TestSettings.h"

#include "filelist/Form1.h"
#include "office/IsInstalled.h"
#include "folders/Paths.h"
#include "shell/Dialogs.h"
#include "shell/Pointer.h"
#include "shell/Product.h"
#include "shell/Settings.h"

#include <QDir>
#include <QHeaderView>
#include <QPushButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QtTest>

// Records the mouse button events that reach a widget.
struct EventRecorder : QObject {
    // A reference to the caller's list, so that list must outlive the recorder.
    QList<QEvent::Type>& seen;
    // Installs itself as an event filter, so the events reach it before the widget sees them.
    EventRecorder(QObject* target, QList<QEvent::Type>& list) : seen(list) { target->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            seen << e->type();
            break;
        default:
            break;
        }
        // Returning false passes every event on to the widget, so recording never changes the
        // behaviour under test.
        return false;
    }
};

class FileListTest : public QObject {
    Q_OBJECT
    TestSettings settings;

    // topLevelItem gives null for an index outside the list.
    static QTreeWidgetItem* row(Form1& f, int i) { return f.ListView1->topLevelItem(i); }
    // Rows are appended in the given order, and duplicates are kept as separate rows.
    static void fill(Form1& f, const QStringList& paths)
    {
        for (const auto& p : paths)
            f.appendRow(p);
    }

private slots:
    // Qt Test calls init before every test function and every data row, so each case starts from
    // reset settings.
    void init() { settings.reset(); }

    void collapse_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("collapsed");
        QTest::newRow("doubled") << "/docs//a.odt" << "/docs/a.odt";
        // A leading run of any length shrinks to one separator, even the two that begin a
        // network-style path.
        QTest::newRow("two leading") << "//server/share//a.odt" << "/server/share/a.odt";
        QTest::newRow("three leading") << "///server/x" << "/server/x";
        // Inside a path each pair becomes one separator in a single pass: three leave two, and
        // four leave two.
        QTest::newRow("three inside") << "a/b///c" << "a/b//c";
        QTest::newRow("four inside") << "a////b" << "a//b";
        QTest::newRow("only separators") << "///" << "/";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("clean") << "/home/a.odt" << "/home/a.odt";
        QTest::newRow("relative") << "docs//a.odt" << "docs/a.odt";
    }
    void collapse()
    {
        QFETCH(QString, path);
        QFETCH(QString, collapsed);
        QCOMPARE(CollapseBackslashes(path), collapsed);
    }

    void startUpAndLayout()
    {
        ScriptedDialogs d;
        FakeOffice office;
        Form1 f(office);
        // Form_Load returns true when start-up completes; officeAbsentEndsStartUp expects false.
        QVERIFY(f.Form_Load());
        QCOMPARE(f.windowTitle(), product::Name);
        QVERIFY(!f.windowIcon().isNull());
        QCOMPARE(applicationTitle(), QStringLiteral("Halvorine Batch Document Metadata"));
        QCOMPARE(f.ListView1->columnCount(), 1);
        QCOMPARE(f.ListView1->headerItem()->text(0), QStringLiteral(" ODT File(s)"));
        QCOMPARE(f.ListView1->header()->sectionSize(0), 467);
        QCOMPARE(f.ListView1->topLevelItemCount(), 0);
        // No failure was reported and no box of any kind was shown.
        QVERIFY(d.failures().isEmpty());
        QVERIFY(d.shown.isEmpty());
        // Start-up only finds the office and starts it in the background.
        QCOMPARE(office.calls, QStringList{"start in background"});

        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        // Equal minimum and maximum sizes fix the window at 536 by 319, and without the maximize
        // hint it cannot be enlarged either.
        QCOMPARE(f.size(), QSize(536, 319));
        QCOMPARE(f.minimumSize(), f.maximumSize());
        QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
        // Expected geometry in parent coordinates, with the caption for each button; the list has
        // no caption.
        const struct {
            QWidget* w;
            QRect geometry;
            QString caption;
        } expected[] = {
            {f.PushButton3, {8, 8, 520, 27}, "Help"},
            {f.ListView1, {8, 42, 520, 169}, {}},
            {f.PushButton1, {8, 217, 256, 27}, "Add Writer File(s)"},
            {f.PushButton4, {272, 217, 256, 27}, "Add All Writer File(s) In Folder"},
            {f.PushButton8, {8, 251, 256, 27}, "Clear List"},
            {f.PushButton9, {272, 251, 256, 27}, "Load Sample/Example Files"},
            {f.PushButton2, {8, 285, 520, 27}, "Next"},
        };
        for (const auto& e : expected) {
            QCOMPARE(e.w->geometry(), e.geometry);
            // qobject_cast gives null for the list, so caption and font checks apply only to the
            // buttons.
            if (auto* b = qobject_cast<QPushButton*>(e.w)) {
                QCOMPARE(b->text(), e.caption);
                QVERIFY(b->font().bold());
                QCOMPARE(b->font().pointSizeF(), 11.25);
            }
        }
        QCOMPARE(f.ListView1->font().pointSizeF(), 9.0);
        QVERIFY(f.ListView1->toolTip().startsWith("Drag and drop files here. Double-click item to remove it."));
        // Tab order as the screen reads: Help, the list, add files, add folder, Clear, samples, Next.
        QList<QWidget*> order{f.PushButton3};
        // Walks Qt's circular focus chain from Help until it comes round again, keeping only
        // widgets that take Tab focus.
        for (QWidget* w = f.PushButton3->nextInFocusChain(); w != f.PushButton3; w = w->nextInFocusChain())
            if (w->focusPolicy() & Qt::TabFocus)
                order << w;
        QCOMPARE(order, (QList<QWidget*>{f.PushButton3, f.ListView1, f.PushButton1, f.PushButton4, f.PushButton8,
                                          f.PushButton9, f.PushButton2}));
    }

    // A settings file full of garbage: whatever fails is reported and start-up goes on; the
    // samples are recorded over the garbage without a false report that they were not.
    void garbageSettingsDoNotStopStartUp_data()
    {
        QTest::addColumn<QByteArray>("garbage");
        QTest::newRow("bytes and brackets") << QByteArray("\x00\xff[[[=\n\x01Snapshot=\"\n[General\nText1=", 40);
        QTest::newRow("percent") << QByteArray("%");
    }
    void garbageSettingsDoNotStopStartUp()
    {
        QFETCH(QByteArray, garbage);
        // The raw bytes replace the settings file before the form reads it.
        settings.writeRaw(garbage);
        ScriptedDialogs d;
        FakeOffice office;
        Form1 f1(office);
        QVERIFY(f1.Form_Load());
        QCOMPARE(f1.windowTitle(), product::Name);
        QCOMPARE(f1.ListView1->headerItem()->text(0), QStringLiteral(" ODT File(s)"));
        // Any failure must be reported from within Form_Load, and none may start with "Cannot
        // store", because the samples are written successfully over the garbage.
        for (const QString& report : d.failures()) {
            QVERIFY(report.contains("Form1.Form_Load at line"));
            QVERIFY2(!report.startsWith("Cannot store"), qPrintable(report));
        }
        // The fallback comes back only when the key is missing, so this shows that the snapshot
        // was stored.
        QVERIFY(readSetting(key::Snapshot, "absent") != "absent");
    }

    // The office cannot be reached: the message offers its download page, and start-up ends.
    void officeAbsentEndsStartUp_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("No") << false;
        QTest::newRow("Yes") << true;
    }
    void officeAbsentEndsStartUp()
    {
        QFETCH(bool, answer);
        ScriptedDialogs d;
        // The answer is queued before the form asks its question.
        d.questionAnswers.push_back(answer);
        FakeOffice office;
        office.reachable = false;
        Form1 f(office);
        // With the office unreachable, Form_Load returns false after the question.
        QVERIFY(!f.Form_Load());
        QVERIFY(d.failures().isEmpty());
        QCOMPARE(d.texts(ShownBox::Question), QStringList{officeMissingText()});
        // The download page is opened only when the answer is Yes.
        QCOMPARE(d.opened.contains(QUrl(product::OfficeDownloadPage)), answer);
    }

    // Double-click anywhere and Delete remove the selected row, unless busy, empty or nothing selected.
    void removingRows()
    {
        ScriptedDialogs d;
        FakeOffice office;
        Form1 f(office);
        f.Form_Load();
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));

        // Delete on an empty list must do nothing; the check that no box was shown comes at the
        // end.
        QTest::keyClick(f.ListView1, Qt::Key_Delete); // empty list
        // Four rows, with "/b.odt" twice, so removal can be seen to take only the selected row.
        fill(f, {"/a.odt", "/b.odt", "/c.odt", "/b.odt"});
        f.ListView1->clearSelection();
        f.ListView1->setCurrentItem(nullptr);
        QTest::keyClick(f.ListView1, Qt::Key_Delete); // nothing selected
        // With no current item, Delete removes nothing.
        QCOMPARE(f.rows().size(), 4);

        f.ListView1->setCurrentItem(row(f, 1));
        // While the pointer is Busy, neither Shift+Delete nor a double-click removes a row.
        f.setMousePointer(pointer::Busy);
        QTest::keyClick(f.ListView1, Qt::Key_Delete, Qt::ShiftModifier);
        QTest::mouseDClick(f.ListView1->viewport(), Qt::LeftButton, {}, QPoint(20, 150));
        QCOMPARE(f.rows().size(), 4);
        f.setMousePointer(pointer::Default);

        // Modifier keys make no difference: Ctrl+Alt+Delete removes row 1, the first "/b.odt", and
        // the later duplicate stays.
        QTest::keyClick(f.ListView1, Qt::Key_Delete, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(f.rows(), (QStringList{"/a.odt", "/c.odt", "/b.odt"}));

        // Double-click on the empty area below the rows.
        f.ListView1->setCurrentItem(row(f, 2));
        // Row 2 is now the remaining "/b.odt"; a double-click at (20,150) in the viewport, below
        // the three rows, removes it.
        QTest::mouseDClick(f.ListView1->viewport(), Qt::LeftButton, {}, QPoint(20, 150));
        QCOMPARE(f.rows(), (QStringList{"/a.odt", "/c.odt"}));
        QVERIFY(d.shown.isEmpty());
    }

    // A double-click as the platform delivers it, through the window, on the empty area below the
    // rows removes the selected row: the first press keeps the selection.
    void realDoubleClickBelowTheRows()
    {
        ScriptedDialogs d;
        FakeOffice office;
        Form1 f(office);
        f.Form_Load();
        fill(f, {"/a.odt", "/b.odt", "/c.odt"});
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QWidget* viewport = f.ListView1->viewport();
        // Five pixels above the viewport's bottom edge, mapped into window coordinates because the
        // events go to the window handle.
        const QPoint below = viewport->mapTo(&f, QPoint(20, viewport->height() - 5));
        // Confirms that no row lies under that point, so the double-click really lands on empty
        // space.
        QVERIFY(!f.ListView1->itemAt(viewport->mapFrom(&f, below)));

        QList<QEvent::Type> seen;
        EventRecorder recorder(viewport, seen);
        const QPoint second = viewport->mapTo(&f, f.ListView1->visualItemRect(row(f, 1)).center());
        // A single real click selects row 1 first.
        QTest::mouseClick(f.windowHandle(), Qt::LeftButton, {}, second);
        QVERIFY(row(f, 1)->isSelected());
        // Clears the list so that only the double-click's own events are compared.
        seen.clear();
        QTest::mouseDClick(f.windowHandle(), Qt::LeftButton, {}, below);
        // Qt hands widgets the second press as the double-click itself.
        QCOMPARE(seen, (QList<QEvent::Type>{QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                             QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}));
        // Row 1 is removed even though the press landed on no row.
        QCOMPARE(f.rows(), (QStringList{"/a.odt", "/c.odt"}));
        // The list keeps the focus after the row is removed.
        QVERIFY(f.ListView1->hasFocus());
        QVERIFY(d.shown.isEmpty());
    }

    void clearListAndNext()
    {
        ScriptedDialogs d;
        FakeOffice office;
        Form1 f(office);
        f.Form_Load();
        QWidget page;
        int created = 0;
        // The factory counts how often the options page is built; a single Next builds it once.
        f.setOptionsPage([&] { ++created; return &page; });
        fill(f, {"/a.odt", "/b.odt"});

        f.setMousePointer(pointer::Busy);
        // Clear does nothing while the pointer is Busy.
        f.PushButton8_Click();
        QCOMPARE(f.rows().size(), 2);
        f.setMousePointer(pointer::Default);
        f.show();
        // With rows present, Next shows the options page and hides the list window.
        f.PushButton2_Click();
        QVERIFY(page.isVisible());
        QVERIFY(!f.isVisible());
        QCOMPARE(created, 1);

        f.show();
        // A real click on Clear empties the list.
        QTest::mouseClick(f.PushButton8, Qt::LeftButton);
        QCOMPARE(f.rows().size(), 0);
        page.hide();
        // Next on an empty list shows only "No files added." and changes no window.
        f.PushButton2_Click();
        QCOMPARE(d.informations(), QStringList{"No files added."});
        QVERIFY(!page.isVisible());
        QVERIFY(f.isVisible());
    }

    // While a run holds the list, nothing the list page offers changes it (real mouse and key
    // sequences); Next opens the options page where the list stood.
    void heldListTakesNoEditsAndNextOpensInPlace()
    {
        ScriptedDialogs d;
        FakeOffice office;
        Form1 f(office);
        f.Form_Load();
        QWidget page;
        f.setOptionsPage([&] { return &page; });
        fill(f, {"/a.odt", "/b.odt"});
        // Moves the window away from its default place; the options page must later open at this
        // same frame corner.
        f.move(170, 60);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        // While documents() is held, every edit below must leave the two rows untouched.
        f.documents().hold(true);
        // Press, a one-pixel move and a release inside the button: once the list is released, this
        // sequence still clicks Next.
        auto click = [](QWidget* w) {
            const QPoint at = w->rect().center();
            QTest::mousePress(w, Qt::LeftButton, {}, at);
            QTest::mouseMove(w, at + QPoint(1, 1));
            QTest::mouseRelease(w, Qt::LeftButton, {}, at + QPoint(1, 1));
        };
        click(f.PushButton8);
        f.ListView1->setCurrentItem(row(f, 0));
        QTest::keyClick(f.ListView1, Qt::Key_Delete);
        const QPoint first = f.ListView1->visualItemRect(row(f, 0)).center();
        QTest::mouseDClick(f.ListView1->viewport(), Qt::LeftButton, {}, first);
        // A dropped folder adds nothing while the list is held.
        f.addDroppedPaths({QDir::tempPath()});
        click(f.PushButton9);
        click(f.PushButton2);
        QCOMPARE(f.rows(), (QStringList{"/a.odt", "/b.odt"}));
        QVERIFY(!page.isVisible());
        QVERIFY(d.shown.isEmpty());

        f.documents().hold(false);
        // The frame's top-left is taken before Next; the options page must open with its frame at
        // this point.
        const QPoint stood = f.frameGeometry().topLeft();
        click(f.PushButton2);
        QVERIFY(page.isVisible());
        QCOMPARE(page.frameGeometry().topLeft(), stood);
    }

    void help()
    {
        ScriptedDialogs d;
        FakeOffice office;
        Form1 f(office);
        // Help works without Form_Load.
        f.PushButton3_Click();
        QCOMPARE(d.informations().size(), 1);
        // Paragraphs are separated by "\r\r"; the first one is not checked here.
        const QStringList paragraphs = d.informations()[0].split("\r\r");
        QCOMPARE(paragraphs.size(), 3);
        QCOMPARE(paragraphs[1], "To see the properties in OpenOffice Writer, go to File Menu > Properties...");
        QCOMPARE(paragraphs[2], "Questions? Please contact Team Vantorel at " + product::ContactPage);
    }

    // Enter and Space click the focused button; F1 anywhere on the page opens Help.
    void keyboard_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("shown");
        // helpText() gives the full text that the Help box must show.
        const QString help = helpText();
        QTest::newRow("Enter on Help") << "PushButton3" << int(Qt::Key_Return) << help;
        QTest::newRow("keypad Enter on Help") << "PushButton3" << int(Qt::Key_Enter) << help;
        QTest::newRow("Space on Help") << "PushButton3" << int(Qt::Key_Space) << help;
        QTest::newRow("Enter on Next") << "PushButton2" << int(Qt::Key_Return) << "No files added.";
        QTest::newRow("Space on Next") << "PushButton2" << int(Qt::Key_Space) << "No files added.";
        QTest::newRow("F1 on the list") << "ListView1" << int(Qt::Key_F1) << help;
        QTest::newRow("F1 on Clear") << "PushButton8" << int(Qt::Key_F1) << help;
    }
    void keyboard()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(QString, shown);
        ScriptedDialogs d;
        FakeOffice office;
        Form1 f(office);
        f.Form_Load();
        f.show();
        // The window must be active so that keys sent to its handle reach the focused widget.
        QApplication::setActiveWindow(&f);
        QVERIFY(QTest::qWaitForWindowActive(&f));
        // Looks the widget up by object name, so object names must match the member names in the
        // data rows.
        QWidget* target = f.findChild<QWidget*>(button);
        target->setFocus(Qt::TabFocusReason);
        QVERIFY(target->hasFocus());
        QTest::keyClick(f.windowHandle(), Qt::Key(key));
        // Exactly one information box, with the expected text.
        QCOMPARE(d.informations(), QStringList{shown});
    }

    // Rows elide in the middle, so that the file name stays visible, and their tooltip shows the
    // whole path, also after a row drag moved the texts.
    void longPaths()
    {
        ScriptedDialogs d;
        FakeOffice office;
        Form1 f(office);
        f.Form_Load();
        const QString folder = "/home/user/" + QString("very long folder name/").repeated(6);
        fill(f, {folder + "first.odt", folder + "second.odt"});
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QCOMPARE(f.ListView1->textElideMode(), Qt::ElideMiddle);
        QVERIFY(f.ListView1->fontMetrics().horizontalAdvance(folder) > f.ListView1->header()->sectionSize(0));
        // Setting new text directly stands for a row drag that moved the texts; the tooltip must
        // follow the new text.
        row(f, 0)->setText(0, folder + "moved.odt");
        const QPoint at = f.ListView1->visualItemRect(row(f, 0)).center();
        // A ToolTip help event at the row's centre, sent straight to the viewport, as the platform
        // would on hover.
        QHelpEvent help(QEvent::ToolTip, at, f.ListView1->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(f.ListView1->viewport(), &help);
        // QTRY_COMPARE polls until the shown tooltip text matches or the wait times out.
        QTRY_COMPARE(QToolTip::text(), folder + "moved.odt");
        // The other row's tooltip still holds its own full path.
        QCOMPARE(row(f, 1)->toolTip(0), folder + "second.odt");
    }

    void hoverFeedback()
    {
        ScriptedDialogs d;
        FakeOffice office;
        Form1 f(office);
        // Hover feedback works without Form_Load.
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        // Moves go through the window, as the platform delivers them.
        auto moveTo = [&](QWidget* w) { QTest::mouseMove(f.windowHandle(), w->mapTo(&f, QPoint(5, 5))); };
        moveTo(f.PushButton1);
        // Buttons show the Custom pointer; the list viewport and the window margin at (2,2) give
        // Default.
        QCOMPARE(f.mousePointer(), pointer::Custom);
        moveTo(f.ListView1->viewport());
        QCOMPARE(f.mousePointer(), pointer::Default);
        moveTo(f.PushButton3);
        QCOMPARE(f.mousePointer(), pointer::Custom);
        QTest::mouseMove(f.windowHandle(), QPoint(2, 2));
        QCOMPARE(f.mousePointer(), pointer::Default);
        // Once Busy is set, hovering neither a button nor the margin changes the pointer.
        f.setMousePointer(pointer::Busy);
        moveTo(f.PushButton9);
        QCOMPARE(f.mousePointer(), pointer::Busy);
        QTest::mouseMove(f.windowHandle(), QPoint(2, 2));
        QCOMPARE(f.mousePointer(), pointer::Busy);
    }
};

QTEST_MAIN(FileListTest)
#include "test_filelist.moc"
