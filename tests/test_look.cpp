#include "FakeOffice.h"
#include "ScriptedDialogs.h"
#include "TestSettings.h"

#include "filelist/Form1.h"
#include "propertyrun/Form2.h"
#include "shell/Look.h"
#include "shell/Pointer.h"
#include "shell/ProgramFolder.h"
#include "shell/Product.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <cmath>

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

// The contrast ratio of two colours, by their relative luminance (1 to 21).
double contrast(QColor a, QColor b)
{
    auto luminance = [](QColor c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of the text shown in rect of a widget as drawn (the whole widget inside its
// border when no rect is given): the commonest colour there is the background, the colour
// farthest from it the text's.
double textContrast(QWidget* w, QRect rect = {})
{
    const QImage image = w->grab().toImage();
    rect = (rect.isNull() ? image.rect().adjusted(3, 3, -3, -3) : rect) & image.rect();
    QHash<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(background))
            background = it.key();
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrast(QColor(background), QColor(it.key())));
    return best;
}

// A dark desktop palette, as dark themes give: light text on dark backgrounds.
QPalette darkPalette()
{
    QPalette p;
    const QColor dark(0x2d, 0x2d, 0x2d), darker(0x1e, 0x1e, 0x1e), light(0xee, 0xee, 0xee);
    for (auto role : {QPalette::Window, QPalette::Button, QPalette::AlternateBase, QPalette::ToolTipBase})
        p.setColor(role, dark);
    p.setColor(QPalette::Base, darker);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText,
                      QPalette::BrightText, QPalette::HighlightedText})
        p.setColor(role, light);
    p.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    return p;
}

// Restores the application's palette and font when a test changed them.
struct AppLook {
    QPalette palette = QApplication::palette();
    QFont font = QApplication::font();
    ~AppLook()
    {
        QApplication::setPalette(palette);
        QApplication::setFont(font);
    }
};

// The options page, loaded over a list of its own.
struct OptionsPage {
    ScriptedDialogs d;
    FakeOffice office;
    DocumentRows list;
    QWidget form1;
    Form2 f{office, &form1, list};
    OptionsPage() { f.Form_Load(); }
    // Shown and active, as the user sees it; false when the window system did not activate it.
    bool shownActive()
    {
        f.show();
        QApplication::setActiveWindow(&f);
        return QTest::qWaitForWindowActive(&f);
    }
};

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

    // Under a dark desktop palette every text of both pages stays readable (contrast ratio of at
    // least 4.5), with the skin and without it; with it both pages wear it.
    void darkPaletteStaysReadable_data()
    {
        QTest::addColumn<bool>("skinned");
        QTest::newRow("skin") << true;
        QTest::newRow("no skin") << false;
    }
    void darkPaletteStaysReadable()
    {
        QFETCH(bool, skinned);
        ProgramFolder folder(skinned ? QStringList{"x/o.cjs"} : QStringList{});
        AppLook saved;
        QApplication::setPalette(darkPalette());
        ScriptedDialogs d;
        FakeOffice office;
        Form1 f1(office);
        f1.Form_Load();
        f1.appendRow("/home/ann/Harbour Survey.odt");
        f1.appendRow("/home/ann/Seed Order.odt");
        Form2 f2(office, &f1, f1.documents());
        f2.Form_Load();
        f2.Text1->setText("Harbour survey");
        f1.show();
        f2.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f2));
        QVERIFY(d.failures().isEmpty());
        QCOMPARE(f2.styleSheet(), f1.styleSheet());
        QCOMPARE(f2.styleSheet().isEmpty(), !skinned);

        QTreeWidget* list = f1.ListView1;
        QRect row = list->visualItemRect(list->topLevelItem(1));
        row.setWidth(200);
        QStyleOptionButton radio;
        radio.initFrom(f2.Option2);
        QStyleOptionGroupBox frame;
        frame.initFrom(f2.Frame1);
        frame.text = f2.Frame1->title();
        frame.subControls = QStyle::SC_GroupBoxLabel;
        const struct {
            QWidget* w;
            QRect text;
            const char* what;
        } texts[] = {
            {list->viewport(), row, "row"},
            {list->header(), {}, "header"},
            {f1.PushButton1, {}, "button"},
            {f2.Text1, {}, "text box"},
            {f2.Option2, f2.style()->subElementRect(QStyle::SE_RadioButtonContents, &radio, f2.Option2), "option"},
            {f2.Frame1, f2.style()->subControlRect(QStyle::CC_GroupBox, &frame, QStyle::SC_GroupBoxLabel, f2.Frame1),
             "frame caption"},
            {f2.ProgressBar1, {}, "progress bar"},
            {f2.PushButton1, {}, "button of the options page"},
        };
        for (const auto& t : texts) {
            const double ratio = textContrast(t.w, t.text);
            QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1: %2").arg(t.what).arg(ratio)));
        }
    }

    // At the default font the options page has its layout's size and places; a larger desktop
    // font grows the page, and no two controls overlap or cut their words.
    void fontsFit_data()
    {
        QTest::addColumn<int>("points");
        QTest::newRow("default font") << 0;
        QTest::newRow("12 pt") << 12;
        QTest::newRow("16 pt") << 16;
    }
    void fontsFit()
    {
        QFETCH(int, points);
        ProgramFolder folder({"x/o.cjs"});
        AppLook saved;
        if (points) {
            QFont font = QApplication::font();
            font.setPointSize(points);
            QApplication::setFont(font);
        }
        ScriptedDialogs d;
        FakeOffice office;
        DocumentRows list;
        QWidget form1;
        Form2 f(office, &form1, list);
        f.Form_Load();
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        if (!points) {
            // The layout's places, and the route's check box and note between the folder and Start.
            QCOMPARE(f.size(), QSize(536, 547));
            const QList<QRect> layout{{8, 6, 520, 80},    {8, 92, 520, 80},  {8, 178, 520, 80}, {8, 264, 520, 80},
                                      {8, 350, 520, 58},  {32, 434, 496, 18}, {8, 458, 520, 27}, {8, 490, 520, 18},
                                      {8, 512, 520, 27}};
            const QList<QWidget*> placed{f.Frame1,    f.Frame2,      f.Frame7,      f.Frame8,     f.Frame9,
                                         f.RouteNote, f.PushButton1, f.ProgressBar1, f.PushButton2};
            for (int i = 0; i < placed.size(); ++i)
                QCOMPARE(placed[i]->geometry(), layout[i]);
            // The check box is as wide as its words.
            QCOMPARE(f.KeepDocuments->geometry(), QRect(8, 414, f.KeepDocuments->sizeHint().width(), 20));
        } else {
            QVERIFY(f.width() >= 536 && f.height() > 503);
        }
        auto noOverlap = [](QWidget* parent, QRect area) {
            const auto children = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
            for (QWidget* a : children) {
                QVERIFY2(area.contains(a->geometry()), qPrintable(a->objectName()));
                if (auto* option = qobject_cast<QRadioButton*>(a))
                    QVERIFY2(option->width() >= option->sizeHint().width()
                                 && option->height() >= option->sizeHint().height(),
                             qPrintable(a->objectName()));
                else
                    QVERIFY2(a->height() >= a->minimumSizeHint().height(), qPrintable(a->objectName()));
                for (QWidget* b : children)
                    QVERIFY2(a == b || !a->geometry().intersects(b->geometry()),
                             qPrintable(a->objectName() + " and " + b->objectName()));
            }
        };
        // The page's controls lie on its canvas.
        QWidget* canvas = f.Frame1->parentWidget();
        noOverlap(canvas, canvas->rect());
        for (QGroupBox* frame : {f.Frame1, f.Frame2, f.Frame7, f.Frame8, f.Frame9})
            noOverlap(frame, frame->contentsRect());
    }

    // The list has the focus at start and shows it; tabbing into it selects its current row, so
    // that Delete removes it; the list and every control of both pages have accessible names.
    void focusAndNames()
    {
        ProgramFolder folder({"x/o.cjs"});
        ScriptedDialogs d;
        FakeOffice office;
        Form1 f(office);
        f.Form_Load();
        f.appendRow("/a.odt");
        f.appendRow("/b.odt");
        f.show();
        QApplication::setActiveWindow(&f);
        QVERIFY(QTest::qWaitForWindowActive(&f));
        QVERIFY(f.ListView1->hasFocus());
        const int middle = f.ListView1->height() / 2;
        const QRgb focusedEdge = f.ListView1->grab().toImage().pixel(1, middle);
        f.PushButton3->setFocus(Qt::OtherFocusReason);
        const QRgb plainEdge = f.ListView1->grab().toImage().pixel(1, middle);
        QVERIFY(contrast(QColor(focusedEdge), QColor(plainEdge)) >= 1.5);

        QVERIFY(!f.ListView1->currentItem() || !f.ListView1->currentItem()->isSelected());
        QTest::keyClick(f.PushButton3, Qt::Key_Tab); // Help is last: the list comes next
        QVERIFY(f.ListView1->hasFocus());
        QVERIFY(f.ListView1->topLevelItem(0)->isSelected());
        QTest::keyClick(f.ListView1, Qt::Key_Delete);
        QCOMPARE(f.rows(), QStringList{"/b.odt"});

        Form2 f2(office, &f, f.documents());
        f2.Form_Load();
        for (QWidget* page : {static_cast<QWidget*>(&f), static_cast<QWidget*>(&f2)}) {
            const auto controls = page->findChildren<QWidget*>();
            for (QWidget* w : controls) {
                if (!qobject_cast<QAbstractButton*>(w) && !qobject_cast<QLineEdit*>(w)
                    && !qobject_cast<QAbstractItemView*>(w) && !qobject_cast<QProgressBar*>(w)
                    && !qobject_cast<QGroupBox*>(w))
                    continue;
                if (qobject_cast<QHeaderView*>(w))
                    continue;
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
                QVERIFY2(a, qPrintable(w->objectName()));
                const QString name = a->text(QAccessible::Name);
                QVERIFY2(!name.isEmpty() && name != "...", qPrintable(w->objectName()));
            }
        }
    }

    // With the skin, a focused option button or check box shows a 2-pixel mark, as the other
    // controls do, and taking the focus moves nothing.
    void focusedOptionsAreMarked()
    {
        ProgramFolder folder({"x/o.cjs"});
        OptionsPage page;
        Form2& f = page.f;
        QVERIFY(page.shownActive());
        for (QAbstractButton* control : {static_cast<QAbstractButton*>(f.Option2), static_cast<QAbstractButton*>(f.Option15),
                                         static_cast<QAbstractButton*>(f.KeepDocuments)}) {
            f.Text13->setFocus(Qt::TabFocusReason);
            const QRect plainPlace = control->geometry();
            const QImage plain = control->grab().toImage();
            control->setFocusPolicy(Qt::StrongFocus);
            control->setFocus(Qt::TabFocusReason);
            QVERIFY(control->hasFocus());
            const QImage marked = control->grab().toImage();
            QCOMPARE(control->geometry(), plainPlace);
            for (const QPoint edge : {QPoint(0, plain.height() / 2), QPoint(1, plain.height() / 2), QPoint(plain.width() / 2, 0),
                                      QPoint(plain.width() - 1, plain.height() / 2)})
                QVERIFY2(contrast(QColor(marked.pixel(edge)), QColor(plain.pixel(edge))) >= 1.5,
                         qPrintable(control->objectName()));
        }
    }

    // The window's icon is the program's own, also where the desktop knows no icon of its name
    // (a copy started from anywhere but its installed place).
    void iconIsTheProgramsOwn()
    {
        const QString desktopId = QGuiApplication::desktopFileName();
        const QStringList searchPaths = QIcon::themeSearchPaths();
        auto restore = qScopeGuard([&] {
            QGuiApplication::setDesktopFileName(desktopId);
            QIcon::setThemeSearchPaths(searchPaths);
        });
        QTemporaryDir nowhere;
        QIcon::setThemeSearchPaths({nowhere.path()});
        QGuiApplication::setDesktopFileName(QStringLiteral("com.example.vantorel.halvorine"));
        OptionsPage options;
        Form1 f1(options.office);
        f1.Form_Load();
        const QImage own = QImage(QStringLiteral(":/halvorine.png")).convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!own.isNull());
        for (QWidget* page : {static_cast<QWidget*>(&f1), static_cast<QWidget*>(&options.f)})
            QCOMPARE(page->windowIcon().pixmap(own.size()).toImage().convertToFormat(QImage::Format_ARGB32), own);
    }

    // What a screen reader is told: both pages are frames named as the program, the option
    // buttons radio buttons, the push buttons buttons, and the progress bar names the document
    // in work.
    void accessibleRolesAndTexts()
    {
        ScriptedDialogs d;
        FakeOffice office;
        Form1 f1(office);
        f1.Form_Load();
        DocumentRows list;
        Form2 f2(office, &f1, list);
        f2.Form_Load();
        for (QWidget* page : {static_cast<QWidget*>(&f1), static_cast<QWidget*>(&f2)}) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(page);
            QVERIFY(a);
            QCOMPARE(a->role(), QAccessible::Window);
            QCOMPARE(a->text(QAccessible::Name), product::Name);
        }
        const auto options = f2.findChildren<QRadioButton*>();
        QCOMPARE(options.size(), 9);
        for (QRadioButton* option : options) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(option);
            QCOMPARE(a->role(), QAccessible::RadioButton);
            QCOMPARE(bool(a->state().checked), option->isChecked());
        }
        for (QPushButton* button : f1.findChildren<QPushButton*>() + f2.findChildren<QPushButton*>())
            QCOMPARE(QAccessible::queryAccessibleInterface(button)->role(), QAccessible::Button);

        QTemporaryDir dir;
        const QString document = dir.path() + "/spoken.odt";
        list.append(document);
        office.files[office::fileUrl(document)] = office::DocumentInfo{};
        f2.Text13->setText(dir.path() + "/");
        f2.run().pacing().pause = {};
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(f2.ProgressBar1);
        QCOMPARE(bar->role(), QAccessible::ProgressBar);
        QString spoken;
        office.onLoad = [&](const QString&) { spoken = bar->text(QAccessible::Name); };
        f2.PushButton1_Click();
        QCOMPARE(spoken, "Progress, Processing: spoken.odt");
        QCOMPARE(bar->text(QAccessible::Name), "Progress");
    }

    // Tab goes through the options page as the screen reads, frame by frame; it enters each
    // frame's options at the selected one, as desktops do with radio buttons.
    void optionsPageTabOrder()
    {
        OptionsPage page;
        Form2& f = page.f;
        QVERIFY(page.shownActive());
        const QList<QWidget*> chain{f.Option2, f.Option1, f.Option3, f.Text1, f.Option5, f.Option4, f.Text2,
                                    f.Option14, f.Option15, f.Text7, f.Option16, f.Option17, f.Text8,
                                    f.Text13, f.PushButton4, f.KeepDocuments, f.PushButton1, f.PushButton2};
        // The chain holds every control; of a frame's options only the focused or selected one
        // takes Tab, as Qt does with radio buttons.
        QList<QWidget*> order{f.Option2};
        for (QWidget* w = f.Option2->nextInFocusChain(); w != f.Option2; w = w->nextInFocusChain())
            if (w->focusPolicy() != Qt::NoFocus)
                order << w;
        auto names = [](const QList<QWidget*>& widgets) {
            QStringList list;
            for (const QWidget* w : widgets)
                list << w->objectName();
            return list.join(' ');
        };
        QCOMPARE(names(order), names(chain));
        for (QRadioButton* selected : {f.Option1, f.Option4, f.Option14, f.Option17})
            selected->click();
        const QList<QWidget*> tabbed{f.Option1, f.Text1, f.Option4, f.Text2, f.Option14, f.Text7, f.Option17, f.Text8,
                                     f.Text13, f.PushButton4, f.KeepDocuments, f.PushButton1, f.PushButton2, f.Option1};
        f.Option1->setFocus(Qt::TabFocusReason);
        QList<QWidget*> visited{QApplication::focusWidget()};
        for (int i = 1; i < tabbed.size(); ++i) {
            QTest::keyClick(f.windowHandle(), Qt::Key_Tab);
            visited << QApplication::focusWidget();
        }
        QCOMPARE(names(visited), names(tabbed));
        // Each control lies below or right of the one before it.
        for (int i = 1; i < chain.size(); ++i) {
            const QRect a(chain[i - 1]->mapTo(&f, QPoint()), chain[i - 1]->size());
            const QRect b(chain[i]->mapTo(&f, QPoint()), chain[i]->size());
            QVERIFY2(b.top() > a.bottom() || (b.left() > a.left() && b.top() < a.bottom()),
                     qPrintable(chain[i]->objectName()));
        }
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
