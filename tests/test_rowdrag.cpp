#include "FakeOffice.h"
#include "ScriptedDialogs.h"
#include "TestSettings.h"

#include "filelist/Form1.h"
#include "filelist/RowDrag.h"
#include "shell/ProgramFolder.h"

#include <QApplication>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

// The row drag driven by real mouse events through the window.
class RowDragTest : public QObject {
    Q_OBJECT
    TestSettings settings;
    QTemporaryDir program;

    static QTreeWidgetItem* row(Form1& f, int i) { return f.ListView1->topLevelItem(i); }

    // The list's visible rows as points in the window.
    static QPoint at(Form1& f, int i)
    {
        return f.ListView1->viewport()->mapTo(&f, f.ListView1->visualItemRect(row(f, i)).center());
    }
    static QPoint below(Form1& f)
    {
        QWidget* v = f.ListView1->viewport();
        return v->mapTo(&f, QPoint(20, v->height() - 3));
    }
    static void press(Form1& f, QPoint p) { QTest::mousePress(f.windowHandle(), Qt::LeftButton, {}, p); }
    static void move(Form1& f, QPoint p) { QTest::mouseMove(f.windowHandle(), p); }
    static void release(Form1& f, QPoint p) { QTest::mouseRelease(f.windowHandle(), Qt::LeftButton, {}, p); }

    struct Page {
        ScriptedDialogs d;
        FakeOffice office;
        Form1 f{office};
        Page(const QStringList& paths, QPoint screenPosition = {100, 100})
        {
            f.Form_Load();
            for (const QString& p : paths)
                f.appendRow(p);
            f.move(screenPosition);
            f.show();
            QVERIFY(QTest::qWaitForWindowExposed(&f));
        }
    };

    static QStringList numbered(int n)
    {
        QStringList paths;
        for (int i = 1; i <= n; ++i)
            paths << QStringLiteral("/docs/%1.odt").arg(i);
        return paths;
    }

private slots:
    void initTestCase() { setProgramFolder(program.path()); }
    void init()
    {
        settings.reset();
        QFile::remove(program.filePath("drag.ico"));
        QFile::copy(QStringLiteral(HV_RESOURCES "/drag.ico"), program.filePath("drag.ico"));
    }

    void toTheBottom_data()
    {
        QTest::addColumn<bool>("dragImage");
        QTest::addColumn<Qt::CursorShape>("listPointer");
        QTest::newRow("drag image") << true << Qt::BitmapCursor;
        QTest::newRow("no drag image") << false << Qt::ArrowCursor;
    }
    // Row 2 of five moved slowly over rows 3, 4 and 5 ends at the bottom.
    void toTheBottom()
    {
        QFETCH(bool, dragImage);
        QFETCH(Qt::CursorShape, listPointer);
        if (!dragImage)
            QFile::remove(program.filePath("drag.ico"));
        Page page(numbered(5));
        Form1& f = page.f;
        press(f, at(f, 1));
        QCOMPARE(f.DragItem, row(f, 1));
        QVERIFY(f.DragActive);
        QCOMPARE(f.ListView1->cursor().shape(), listPointer);
        for (int i = 2; i < 5; ++i) {
            move(f, at(f, i) - QPoint(0, 3));
            move(f, at(f, i) + QPoint(0, 3));
        }
        QCOMPARE(f.rows(), (QStringList{"/docs/1.odt", "/docs/3.odt", "/docs/4.odt", "/docs/5.odt", "/docs/2.odt"}));
        QCOMPARE(f.DragItem, row(f, 4));
        QCOMPARE(f.ListView1->currentItem(), row(f, 4));
        QVERIFY(row(f, 4)->isSelected());
        QCOMPARE(f.HoverItem, nullptr);
        release(f, at(f, 4));
        QVERIFY(!f.DragActive);
        QCOMPARE(f.ListView1->cursor().shape(), Qt::ArrowCursor);
        QVERIFY(page.d.shown.isEmpty());
    }

    // Moves that exchange nothing: over an equal text, over empty space, after the release.
    void noExchange_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("duplicate text") << "duplicate";
        QTest::newRow("empty area") << "empty";
        QTest::newRow("after release") << "released";
    }
    void noExchange()
    {
        QFETCH(QString, what);
        const QStringList paths{"/a.odt", "/b.odt", "/a.odt"};
        Page page(paths);
        Form1& f = page.f;
        press(f, at(f, 0));
        if (what == "duplicate") {
            move(f, at(f, 2));
        } else if (what == "empty") {
            move(f, below(f));
        } else {
            release(f, at(f, 0));
            move(f, at(f, 1));
            move(f, at(f, 2));
        }
        QCOMPARE(f.rows(), paths);
        QCOMPARE(f.DragItem, row(f, 0));
    }

    // A dragged row that left the list counts as none; a press beside the rows drags nothing.
    void removedDragItem_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("removed") << "removed";
        QTest::newRow("list cleared and refilled") << "cleared";
        QTest::newRow("taken out behind the page's back") << "taken";
    }
    void removedDragItem()
    {
        QFETCH(QString, how);
        Page page(numbered(4));
        Form1& f = page.f;
        press(f, at(f, 1));
        release(f, at(f, 1));
        std::unique_ptr<QTreeWidgetItem> taken;
        if (how == "removed") {
            f.removeSelectedRow();
        } else if (how == "cleared") {
            f.PushButton8_Click();
            for (const QString& p : numbered(4))
                f.appendRow(p);
        } else {
            taken.reset(f.ListView1->takeTopLevelItem(1));
        }
        const QStringList before = f.rows();
        press(f, below(f));
        for (int i = 0; i < f.ListView1->topLevelItemCount(); ++i)
            move(f, at(f, i));
        release(f, below(f));
        QCOMPARE(f.rows(), before);
    }

    void scrollStep_data()
    {
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("step");
        // Visible rows 100 pixels high, rows of 20.
        QTest::newRow("top row") << 0 << -1;
        QTest::newRow("last pixel of the top row") << 19 << -1;
        QTest::newRow("second row") << 20 << 0;
        QTest::newRow("above the bottom row") << 79 << 0;
        QTest::newRow("bottom row") << 80 << 1;
        QTest::newRow("below the rows") << 120 << 1;
    }
    void scrollStep()
    {
        QFETCH(int, y);
        QFETCH(int, step);
        QCOMPARE(dragScrollStep(y, 100, 20), step);
    }

    // Dragging to the bottom of the visible rows brings the next row into view, and back to the
    // top the one before, wherever the window lies on the screen; in between nothing scrolls.
    void scrollsAtTheListsEdges_data()
    {
        QTest::addColumn<QPoint>("window");
        QTest::newRow("window high on the screen") << QPoint(0, 0);
        QTest::newRow("window low on the screen") << QPoint(0, 400);
    }
    void scrollsAtTheListsEdges()
    {
        QFETCH(QPoint, window);
        Page page(numbered(30), window);
        Form1& f = page.f;
        QWidget* viewport = f.ListView1->viewport();
        QScrollBar* bar = f.ListView1->verticalScrollBar();
        const int rowHeight = f.ListView1->visualItemRect(row(f, 0)).height();
        const int height = viewport->height();
        auto inView = [&](int i) { return viewport->rect().contains(f.ListView1->visualItemRect(row(f, i))); };
        auto rowAt = [&](int y) { return f.ListView1->indexOfTopLevelItem(f.ListView1->itemAt(20, y)); };
        QCOMPARE(bar->value(), 0);

        press(f, at(f, 1));
        int i = 2;
        for (; f.ListView1->visualItemRect(row(f, i)).center().y() < height - rowHeight; ++i)
            move(f, at(f, i));
        QVERIFY(i >= 4);
        QCOMPARE(bar->value(), 0);
        // The scrolling goes on while the pointer rests there, so later rows may follow.
        auto dragged = [&] { return int(f.rows().indexOf("/docs/2.odt")); };
        const int bottom = rowAt(height - 2);
        move(f, viewport->mapTo(&f, QPoint(20, height - 2)));
        QVERIFY(bar->value() > 0);
        QVERIFY(dragged() >= bottom);
        QVERIFY(f.ListView1->visualItemRect(row(f, dragged() + 1)).intersects(viewport->rect()));

        const int scrolled = bar->value();
        const int top = rowAt(2);
        QVERIFY(top >= 1);
        move(f, at(f, top + 2));
        QCOMPARE(bar->value(), scrolled);
        move(f, viewport->mapTo(&f, QPoint(20, 2)));
        QVERIFY(bar->value() < scrolled);
        QVERIFY(inView(top - 1));
        QVERIFY(dragged() <= top);
        release(f, at(f, top));
    }

    // Sixty rows, ten of them visible: row 3 dragged down in 1-pixel steps reaches the bottom band,
    // and while the pointer rests there (and below the list) the list scrolls one row per tick and
    // the row travels with it; then back up in 1-pixel steps to the top band. No other row ever
    // changes its order, and the scrolling stops with the release.
    void restingAtTheEdgesScrollsOneRowAtATime()
    {
        const QStringList paths = numbered(60);
        const QString draggedPath = paths[2];
        QStringList others = paths;
        others.removeAll(draggedPath);
        Page page(paths);
        Form1& f = page.f;
        QWidget* viewport = f.ListView1->viewport();
        QScrollBar* bar = f.ListView1->verticalScrollBar();
        const int rowHeight = f.ListView1->visualItemRect(row(f, 0)).height();
        QVERIFY(viewport->height() / rowHeight >= 8 && viewport->height() / rowHeight <= 12);

        // Every change of the list, by a move or by the timer, is checked.
        QStringList faults;
        auto check = [&](const QString& when) {
            QStringList rest = f.rows();
            rest.removeAll(draggedPath);
            if (rest != others)
                faults << when + ": " + f.rows().join(' ');
            if (f.ListView1->currentItem() && f.ListView1->currentItem()->text(0) != draggedPath)
                faults << when + ": the current row is not the dragged one";
        };
        QList<int> steps;
        int lastValue = bar->value();
        connect(bar, &QScrollBar::valueChanged, this, [&](int value) {
            steps << value - lastValue;
            lastValue = value;
            check("scrolled");
        });
        auto draggedRow = [&] { return int(f.rows().indexOf(draggedPath)); };
        auto moveBy = [&](QPoint& p, int dy, int until) {
            while (p.y() != until) {
                p.ry() += dy;
                move(f, p);
                check(QStringLiteral("moved to %1").arg(p.y()));
            }
        };

        QPoint p = at(f, 2);
        press(f, p);
        moveBy(p, 1, viewport->mapTo(&f, QPoint(0, viewport->height() - 2)).y());
        QTRY_VERIFY(draggedRow() >= 25);
        QVERIFY(bar->value() > 0);
        // Beyond the lower edge it goes on to the end of the list.
        p = viewport->mapTo(&f, QPoint(20, viewport->height() + 12));
        move(f, p);
        QTRY_COMPARE(draggedRow(), 59);
        QTRY_COMPARE(bar->value(), bar->maximum());

        moveBy(p, -1, viewport->mapTo(&f, QPoint(0, 1)).y());
        const int scrolled = bar->value();
        QTRY_VERIFY(bar->value() <= scrolled - 10);
        release(f, p);
        const int released = bar->value();
        const int releasedRow = draggedRow();
        // Released: no scrolling timer runs any more, so nothing can move the list.
        int scrollTimers = 0;
        for (const QTimer* timer : f.findChildren<QTimer*>())
            if (timer->interval() == DragScrollInterval) {
                ++scrollTimers;
                QVERIFY(!timer->isActive());
            }
        QCOMPARE(scrollTimers, 1);
        QCoreApplication::processEvents();
        QCOMPARE(bar->value(), released);
        QCOMPARE(draggedRow(), releasedRow);

        QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 3).join('\n')));
        QVERIFY(steps.size() >= 40);
        for (int step : std::as_const(steps))
            QVERIFY2(step == 1 || step == -1, qPrintable(QString::number(step)));
        QVERIFY(f.ListView1->visualItemRect(row(f, releasedRow)).intersects(viewport->rect()));
    }

    // Drags as hands make them. Only the left button drags, and only once the pointer went the
    // desktop's drag distance; Escape puts every row back; wherever the button is released, the
    // dragged row is the selected, current one.
    void dragCases_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("draggedTo"); // where row 2 ends; -1 for the list's end
        QTest::newRow("a tremble across a row edge") << 5 << "tremble" << 1;
        QTest::newRow("right button") << 5 << "right" << 1;
        QTest::newRow("middle button") << 5 << "middle" << 1;
        QTest::newRow("Escape") << 5 << "escape" << 1;
        QTest::newRow("released above the window") << 5 << "above" << 0;
        QTest::newRow("released below the window") << 5 << "below" << 4;
        QTest::newRow("10 000 rows, released below the window") << 10000 << "below" << -1;
    }
    void dragCases()
    {
        QFETCH(int, rows);
        QFETCH(QString, how);
        QFETCH(int, draggedTo);
        const QStringList paths = numbered(rows);
        const QString dragged = paths[1];
        Page page(paths);
        Form1& f = page.f;
        QWidget* viewport = f.ListView1->viewport();
        // The row is selected first, as a user picks it before moving it.
        QTest::mouseClick(f.windowHandle(), Qt::LeftButton, {}, at(f, 1));
        QVERIFY(row(f, 1)->isSelected());
        const int distance = QApplication::startDragDistance();
        const QPoint start = at(f, 1);

        if (how == "tremble") {
            // From the row's last pixel one pixel on, into the next row, and back.
            const QPoint edge = viewport->mapTo(&f, QPoint(20, f.ListView1->visualItemRect(row(f, 1)).bottom()));
            press(f, edge);
            for (int dy : {1, 2, 1, 0, 1})
                move(f, edge + QPoint(0, dy));
            QVERIFY(distance > 2);
            release(f, edge + QPoint(0, 1));
        } else if (how == "right" || how == "middle") {
            const Qt::MouseButton button = how == "right" ? Qt::RightButton : Qt::MiddleButton;
            QTest::mousePress(f.windowHandle(), button, {}, start);
            QVERIFY(!f.DragActive);
            for (int i = 2; i < rows; ++i)
                QTest::mouseMove(f.windowHandle(), at(f, i));
            QTest::mouseRelease(f.windowHandle(), button, {}, at(f, rows - 1));
        } else if (how == "escape") {
            press(f, start);
            for (int i = 2; i < rows; ++i)
                move(f, at(f, i));
            QCOMPARE(f.rows().indexOf(dragged), rows - 1);
            QTest::keyClick(f.windowHandle(), Qt::Key_Escape);
            QVERIFY(!f.DragActive);
            // Moves after Escape and the release change nothing.
            move(f, at(f, 3));
            release(f, at(f, 3));
        } else {
            press(f, start);
            move(f, start + QPoint(0, how == "above" ? -distance : distance));
            const int end = how == "above" ? -40 : f.height() + 40;
            const int step = end > start.y() ? 2 : -2;
            for (QPoint p = start; step > 0 ? p.y() < end : p.y() > end; p.ry() += step)
                move(f, p);
            if (rows > 100)
                QTRY_VERIFY(f.rows().indexOf(dragged) > 30);
            release(f, QPoint(start.x(), end));
        }

        const int index = draggedTo < 0 ? int(f.rows().indexOf(dragged)) : draggedTo;
        QVERIFY(index >= 0);
        QStringList expected = paths;
        expected.move(1, index);
        QCOMPARE(f.rows(), expected);
        QVERIFY(!f.DragActive);
        QTreeWidgetItem* current = f.ListView1->currentItem();
        QVERIFY(current);
        QCOMPARE(current->text(0), dragged);
        QCOMPARE(f.ListView1->selectedItems(), QList<QTreeWidgetItem*>{current});
        QVERIFY(f.ListView1->visualItemRect(current).intersects(viewport->rect()));
        QCOMPARE(f.ListView1->cursor().shape(), Qt::ArrowCursor);
    }
};

QTEST_MAIN(RowDragTest)
#include "test_rowdrag.moc"
