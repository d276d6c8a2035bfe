/*
 * Builds and drives the options page where the user chooses which of four document properties a
 * run changes, where results go and whether each document is kept as it is, then starts the run
 * and follows its progress. Every control's value is stored in settings under a key taken from its
 * object name. Form_Load restores those values with loading_ set, so that restoring writes nothing
 * back, and later clicks and typing write each change at once. The four property frames are
 * described by groups_, which setOption, optionClick, textChange and fitToFont use to find a
 * control's options and box. The PropertyRun made in the constructor is given the page itself:
 * choices() turns the controls into RunChoices, and setProgress, setProgressText, tell and
 * reporter carry the run's state back to the page.
 */
#include "propertyrun/Form2.h"

#include "shell/Dialogs.h"
#include "shell/Events.h"
#include "shell/FailureReport.h"
#include "shell/Keywords.h"
#include "shell/Look.h"
#include "shell/Pointer.h"
#include "shell/ProgramEnd.h"
#include "shell/Product.h"
#include "shell/Settings.h"
#include "shell/Window.h"
#include "shell/WindowPointer.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWindow>
#include <algorithm>
#include <cmath>

// A frame's options in the order they are stored, and its "Change to:" option with its text box.
// Every control is stored under the key of its own name.
struct Form2::Group {
    QGroupBox* frame;
    // The frame's options in the order their settings are stored; changeTo is one of them.
    std::vector<QRadioButton*> options;
    QRadioButton* changeTo;
    QLineEdit* box;
};

namespace {
// The seconds each pause of the window's pacing waits, through WaitSeconds.
constexpr double PauseSeconds = 2.0;

// The settings key comes from the control's object name, so renaming a control moves its stored
// value to another key.
const Setting& keyOf(const QObject* control) { return key::named(control->objectName()); }
} // namespace

// Its yield hands control to pending events and its pause waits PauseSeconds; the constructor
// later wraps the yield to bring the page back in front.
RunPacing windowPacing()
{
    return RunPacing{yieldToEvents, [] { WaitSeconds(PauseSeconds); }};
}

void ProgressBar::setCaption(const QString& text)
{
    caption_ = text;
    // The plain caption "Progress Bar" is read as just "Progress"; any other caption is appended,
    // so "3 of 10" is read as "Progress, 3 of 10".
    setAccessibleName(text == QLatin1String("Progress Bar") ? QStringLiteral("Progress")
                                                             : QStringLiteral("Progress, ") + text);
    update();
}

// "~" and "~/x" become the home folder plus the rest, and an empty or absolute text is kept as
// typed. A relative text is made absolute against the current folder and ends in a slash: with
// current folder /home/u, "out/../res" becomes "/home/u/res/".
QString runFolder(const QString& typed)
{
    if (typed == QLatin1String("~") || typed.startsWith(QLatin1String("~/")))
        return QDir::homePath() + typed.mid(1);
    if (typed.isEmpty() || QDir::isAbsolutePath(typed))
        return typed;
    return QDir::cleanPath(QDir::current().absoluteFilePath(typed)) + QLatin1Char('/');
}

Form2::Form2(office::Office& office, QWidget* form1, DocumentList& list, QWidget* parent)
    : QWidget(parent), form1_(form1), run_(std::make_unique<PropertyRun>(office, list, *this, windowPacing()))
{
    setObjectName(QStringLiteral("Form2"));
    QWidget* page = setUpPage(*this, QSize(ClientWidth, ClientHeight));
    pointer_ = new WindowPointer(*this);
    pointer_->arrowOver(page);
    // Each document's window of the office may come up over the page: it comes back in front.
    run_->pacing().yield = [this, yield = run_->pacing().yield] {
        if (inFront_)
            raise();
        yield();
    };

    // These helpers make a control, give it its name (which is also its settings key), place it,
    // and hook up its pointer or its signal.
    auto frame = [this, page](const char* name, const QString& caption, QRect geometry) {
        auto* f = new QGroupBox(caption, page);
        f->setObjectName(QString::fromLatin1(name));
        f->setGeometry(geometry);
        pointer_->arrowOver(f);
        return f;
    };
    auto option = [this](QWidget* parent, const char* name, const QString& caption, QPoint at) {
        auto* o = new QRadioButton(caption, parent);
        o->setObjectName(QString::fromLatin1(name));
        o->move(at);
        o->adjustSize();
        // clicked arrives after the button has changed state; setOption then clears the frame's
        // other options and stores the whole frame.
        connect(o, &QRadioButton::clicked, this, [this, o] {
            setOption(o, true); // a click never clears an option
        });
        return o;
    };
    auto box = [this](QWidget* parent, const char* name, QRect geometry) {
        auto* t = new QLineEdit(parent);
        t->setObjectName(QString::fromLatin1(name));
        t->setGeometry(geometry);
        // Every edit goes through textChange and is written to settings, including the setText
        // calls made by Form_Load.
        connect(t, &QLineEdit::textChanged, this, [this, t] { textChange(t); });
        return t;
    };
    auto button = [this, page](const char* name, const QString& caption, QRect geometry, QWidget* parent = nullptr) {
        QPushButton* b = pageButton(parent ? parent : page, name, caption, geometry);
        pointer_->handOver(b);
        return b;
    };

    // These are the geometries at the default font; fitToFont, called at the end, replaces them.
    const int frameHeight = 80;
    const QRect changeBox(118, 48, 390, 24);
    Frame1 = frame("Frame1", QStringLiteral("Title"), QRect(8, 6, 520, frameHeight));
    Option2 = option(Frame1, "Option2", QStringLiteral("Do not change"), {12, 24});
    Option1 = option(Frame1, "Option1", QStringLiteral("Use filename as title"), {150, 24});
    Option3 = option(Frame1, "Option3", QStringLiteral("Change to:"), {12, 50});
    Text1 = box(Frame1, "Text1", changeBox);

    Frame2 = frame("Frame2", QStringLiteral("Subject"), QRect(8, 92, 520, frameHeight));
    Option5 = option(Frame2, "Option5", QStringLiteral("Do not change"), {12, 24});
    Option4 = option(Frame2, "Option4", QStringLiteral("Change to:"), {12, 50});
    Text2 = box(Frame2, "Text2", changeBox);

    Frame7 = frame("Frame7", QStringLiteral("Keywords"), QRect(8, 178, 520, frameHeight));
    Option14 = option(Frame7, "Option14", QStringLiteral("Do not change"), {12, 24});
    Option15 = option(Frame7, "Option15", QStringLiteral("Change to:"), {12, 50});
    Text7 = box(Frame7, "Text7", changeBox);

    Frame8 = frame("Frame8", QStringLiteral("Comments"), QRect(8, 264, 520, frameHeight));
    Option16 = option(Frame8, "Option16", QStringLiteral("Do not change"), {12, 24});
    Option17 = option(Frame8, "Option17", QStringLiteral("Change to:"), {12, 50});
    Text8 = box(Frame8, "Text8", changeBox);

    Frame9 = frame("Frame9", QStringLiteral("Save Results To This Folder"), QRect(8, 350, 520, 58));
    Text13 = box(Frame9, "Text13", QRect(12, 24, 450, 24));
    PushButton4 = button("PushButton4", QStringLiteral("..."), QRect(468, 23, 40, 26), Frame9);

    // The route: the office re-saves the whole document; the package engine keeps it as it is.
    KeepDocuments = new QCheckBox(QStringLiteral("Keep each document as it is: change only the four properties inside it"), page);
    KeepDocuments->setObjectName(QStringLiteral("KeepDocuments"));
    KeepDocuments->setGeometry(8, 414, 520, 20);
    pointer_->arrowOver(KeepDocuments);
    connect(KeepDocuments, &QCheckBox::toggled, this, [this] { routeClick(); });
    RouteNote = new QLabel(QStringLiteral("Else the office saves each one anew: its creator, dates, ids and size may change."), page);
    RouteNote->setObjectName(QStringLiteral("RouteNote"));
    RouteNote->setGeometry(26, 434, 502, 18);
    pointer_->arrowOver(RouteNote);
    // The note is also the check box's description, so assistive technology reads it together with
    // the box.
    KeepDocuments->setAccessibleDescription(RouteNote->text());

    PushButton1 = button("PushButton1", QStringLiteral("Start Changing Properties"), QRect(8, 414, 520, 27));
    ProgressBar1 = new ProgressBar(page);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(8, 446, 520, 18);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(true);
    ProgressBar1->setAlignment(Qt::AlignCenter);
    PushButton2 = button("PushButton2", QStringLiteral("< Back"), QRect(8, 468, 520, 27));

    // Names for assistive technology where a control shows no words of its own.
    const std::pair<QWidget*, const char*> names[] = {
        {Text1, "New title"}, {Text2, "New subject"}, {Text7, "New keywords"}, {Text8, "New comments"},
        {Text13, "Save results to this folder"}, {PushButton4, "Browse for the folder to save results to"},
        {ProgressBar1, "Progress"},
    };
    for (const auto& [widget, name] : names)
        widget->setAccessibleName(QString::fromLatin1(name));

    // groupOf finds a frame by its box or by any of its options. Text13 belongs to no group.
    groups_ = {
        {Frame1, {Option1, Option2, Option3}, Option3, Text1},
        {Frame2, {Option4, Option5}, Option4, Text2},
        {Frame7, {Option14, Option15}, Option15, Text7},
        {Frame8, {Option16, Option17}, Option17, Text8},
    };

    connect(PushButton1, &QPushButton::clicked, this, &Form2::PushButton1_Click);
    connect(PushButton2, &QPushButton::clicked, this, &Form2::PushButton2_Click);
    connect(PushButton4, &QPushButton::clicked, this, &Form2::PushButton4_Click);
    // The platform's help key shows the help text.
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, [this] { dialogs().information(this, helpText()); });
    // The controls are made in the order the screen reads them, which is their tab order.
    fitToFont();
}

namespace {

// The height a control needs to show its text whole.
int neededHeight(QWidget* w)
{
    // ensurePolished applies the current style and font first, so the sizes reflect them even
    // before the widget is shown.
    w->ensurePolished();
    // A progress bar is sized from its font: the text height plus 4 pixels.
    if (qobject_cast<QProgressBar*>(w))
        return w->fontMetrics().height() + 4;
    // An option button uses its full size hint, which covers its indicator and text; other
    // controls use their minimum.
    return qobject_cast<QRadioButton*>(w) ? w->sizeHint().height() : w->minimumSizeHint().height();
}

int neededWidth(QWidget* w)
{
    w->ensurePolished();
    return w->sizeHint().width();
}

// Where a frame's contents may begin, below its caption.
int contentsTop(QGroupBox* frame)
{
    frame->ensurePolished();
    // Two pixels below the top contents margin, which the style sets to clear the caption.
    return frame->contentsMargins().top() + 2;
}

} // namespace

void Form2::fitToFont()
{
    // The page's layout at the default font; a larger font moves, widens and heightens only what
    // no longer fits, and the page grows with it.
    if (groups_.empty())
        return; // still being built
    const int margin = 12;
    // The frame's "Do not change" option is the first option that is neither "Change to:" nor
    // Option1; for Frame1 that is Option2.
    auto keepOption = [this](const Group& g) {
        for (QRadioButton* option : g.options)
            if (option != g.changeTo && option != Option1)
                return option;
        return g.changeTo;
    };
    // All frames share one width, at least 520. It widens for the first row, where Option1 starts
    // at x 150 or after the keep option, and for "Change to:" plus an 8-pixel gap and a box at
    // least 120 wide. A "Change to:" 90 wide needs 12 + 90 + 8 + 120 + 12 = 242.
    int frameWidth = 520;
    for (const Group& g : groups_) {
        int firstRow = margin + neededWidth(keepOption(g)) + margin;
        if (g.frame == Frame1)
            firstRow = std::max(150, firstRow) + neededWidth(Option1) + margin;
        frameWidth = std::max({frameWidth, firstRow, margin + neededWidth(g.changeTo) + 8 + 120 + margin});
    }
    // The check box must fit whole, and the note must fit after its 24-pixel indent.
    frameWidth = std::max({frameWidth, neededWidth(KeepDocuments), 24 + neededWidth(RouteNote)});

    // y runs down the page; each control is placed at y, which then advances by the control's
    // height and a gap.
    int y = 6;
    for (const Group& g : groups_) {
        QRadioButton* keep = keepOption(g);
        // Contents start at 24, or lower when a taller caption needs it.
        const int top = std::max(24, contentsTop(g.frame));
        keep->setGeometry(margin, top, neededWidth(keep), neededHeight(keep));
        int rowHeight = neededHeight(keep);
        if (g.frame == Frame1) {
            Option1->setGeometry(std::max(150, keep->geometry().right() + 1 + margin), top, neededWidth(Option1),
                                 neededHeight(Option1));
            rowHeight = std::max(rowHeight, neededHeight(Option1));
        }
        const int boxHeight = std::max(24, neededHeight(g.box));
        // The box row starts at 48, or 2 pixels below the first row if that is lower.
        const int boxTop = std::max(48, top + rowHeight + 2);
        const int changeHeight = neededHeight(g.changeTo);
        // "Change to:" is centred on its box: a box 24 high and an option 18 high give an offset
        // of (24 - 18 + 1) / 2 = 3.
        g.changeTo->setGeometry(margin, boxTop + std::max(0, (boxHeight - changeHeight + 1) / 2),
                                neededWidth(g.changeTo), changeHeight);
        // The box starts at 118, as at the default font, or 8 pixels after "Change to:" if that is
        // further right; it fills the frame up to the right margin.
        const int boxLeft = std::max(118, g.changeTo->geometry().right() + 1 + 8);
        g.box->setGeometry(boxLeft, boxTop, frameWidth - boxLeft - margin, boxHeight);
        // At the default font this is 48 + 24 + 8 = 80, the frame's first height.
        const int height = std::max(80, boxTop + boxHeight + 8);
        g.frame->setGeometry(8, y, frameWidth, height);
        y += height + 6;
    }

    const int folderTop = std::max(24, contentsTop(Frame9));
    const int folderHeight = std::max(24, neededHeight(Text13));
    // At width 520 the box is 450 wide from x 12, and the button spans x 468 to 508, 12 pixels
    // short of the frame's edge, as the constructor placed them.
    Text13->setGeometry(margin, folderTop, frameWidth - margin - 58, folderHeight);
    PushButton4->setGeometry(frameWidth - 52, folderTop - 1, 40, folderHeight + 2);
    const int folderFrame = std::max(58, folderTop + folderHeight + 10);
    Frame9->setGeometry(8, y, frameWidth, folderFrame);
    y += folderFrame + 6;

    // place stacks a control at the full frame width and at least its least height, then adds the
    // gap given as after.
    auto place = [&](QWidget* w, int least, int after) {
        const int height = std::max(least, neededHeight(w));
        w->setGeometry(8, y, frameWidth, height);
        y += height + after;
    };
    // The route's check box, and its note below it, indented as far as the box's text.
    place(KeepDocuments, 20, 0);
    // As wide as its words, so that its focus mark holds them, as an option button's does.
    KeepDocuments->resize(std::min(frameWidth, neededWidth(KeepDocuments)), KeepDocuments->height());
    QStyleOptionButton box;
    box.initFrom(KeepDocuments);
    // The note is indented to where the check box's text starts: the left edge of its contents
    // rect plus the page margin 8.
    const int noteIndent = 8 + KeepDocuments->style()->subElementRect(QStyle::SE_CheckBoxContents, &box, KeepDocuments).left();
    // Its right edge falls at frameWidth + 8, the same right edge as the frames.
    RouteNote->setGeometry(noteIndent, y, frameWidth + 8 - noteIndent, std::max(18, neededHeight(RouteNote)));
    y += RouteNote->height() + 6;
    place(PushButton1, 27, 5);
    place(ProgressBar1, 18, 4);
    place(PushButton2, 27, 8);
    // The page never shrinks below ClientWidth by ClientHeight, and its width keeps 8 pixels on
    // either side of the frames.
    setPageSize(*this, QSize(std::max(ClientWidth, frameWidth + 16), std::max(ClientHeight, y)));
}

void Form2::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Laying out again means a larger font or another style never clips text.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitToFont();
}

Form2::~Form2() = default;

void Form2::Form_Load()
{
    // Each numbered step runs through Statements, which passes any failure to the page's failure
    // box.
    Statements s(location::Form2_Form_Load, failureBox(this));
    // loading_ keeps optionClick and routeClick from writing while values come back. Without it,
    // restoring Option2 as true would write Option1 and Option3 as false before their own stored
    // values were read.
    s.run(100, [&] { loading_ = true; });
    s.run(102, [&] {
        ApplyFormLook(*this);
        // The skin of the file list, when there is one, so that both pages look alike.
        ApplySkin(*this);
        fitToFont();
    });
    s.run(104, [&] { setWindowIcon(programIcon()); });
    // The hand pointer is loaded only when its file exists.
    if (s.test(108, [&] { return FileExists(handCursorFile()); }))
        s.run(110, [&] { pointer_->setIcon(loadHandCursor()); });
    s.run(112, [&] { setWindowTitle(product::Name); });
    // Steps go on from 114 in twos: the boxes take 114 to 120 and the nine options 122 to 138,
    // which meets step 140.
    int number = 114;
    // Boxes come back before options. A non-empty text selects its frame's "Change to:" through
    // textChange, and the stored options restored next override that selection.
    for (QLineEdit* box : {Text1, Text2, Text7, Text8}) {
        s.run(number, [&] { box->setText(readSetting(keyOf(box))); });
        number += 2;
    }
    // An option restored as true clears the others in its frame, so if the stored values hold two
    // true options, the one later in this list wins.
    for (QRadioButton* option : {Option2, Option1, Option3, Option4, Option5, Option14, Option15, Option16, Option17}) {
        s.run(number, [&] { setOption(option, toBoolean(readSetting(keyOf(option)))); });
        number += 2;
    }
    s.run(140, [&] { Text13->setText(readSetting(key::Text13)); });
    s.run(141, [&] { KeepDocuments->setChecked(toBoolean(readSetting(key::KeepDocuments))); });
    s.run(142, [&] { loading_ = false; });
}

// Returns the frame that holds control as its box or as one of its options; any other control,
// such as Text13, throws a Failure.
const Form2::Group& Form2::groupOf(const QObject* control) const
{
    for (const auto& g : groups_) {
        if (g.box == control)
            return g;
        for (const QRadioButton* option : g.options)
            if (option == control)
                return g;
    }
    throw Failure(QStringLiteral("Unknown control"));
}

void Form2::setOption(QRadioButton* option, bool selected)
{
    if (!selected) {
        // A restored frame may have no option selected, which a group of radio buttons refuses.
        option->setAutoExclusive(false);
        option->setChecked(false);
        // Exclusivity comes back at once, so clicks still switch between the options.
        option->setAutoExclusive(true);
        return;
    }
    // Tab enters a frame's options at the selected one, as on other desktops.
    for (QRadioButton* other : groupOf(option).options) {
        // Options that are not selected keep click focus and lose only tab focus.
        other->setFocusPolicy(other == option ? Qt::StrongFocus : Qt::FocusPolicy(Qt::StrongFocus & ~Qt::TabFocus));
        if (other != option)
            setOption(other, false);
    }
    option->setChecked(true);
    // optionClick then stores the whole frame, unless Form_Load is running.
    optionClick(option);
}

void Form2::optionClick(QRadioButton* option)
{
    if (loading_)
        return;
    // The failure location names the option, as in "Option3_Click".
    Statements s(location::of(product::WindowStamp, QStringLiteral("Form2"), option->objectName() + "_Click"), failureBox(this));
    s.run(100, [&] {
        // Every option of the frame is written, so the stored values match the screen.
        for (const QRadioButton* each : groupOf(option).options)
            writeSetting(keyOf(each), booleanText(each->isChecked()));
    });
}

void Form2::routeClick()
{
    if (loading_)
        return;
    Statements s(location::of(product::WindowStamp, QStringLiteral("Form2"), QStringLiteral("KeepDocuments_Click")),
                 failureBox(this));
    s.run(100, [&] { writeSetting(key::KeepDocuments, booleanText(KeepDocuments->isChecked())); });
}

void Form2::textChange(QLineEdit* box)
{
    // The failure location names the box, as in "Text1_Change".
    Statements s(location::of(product::WindowStamp, QStringLiteral("Form2"), box->objectName() + "_Change"), failureBox(this));
    // Typing into a frame's box selects its "Change to:"; the output folder's box has no frame.
    if (box != Text13 && !box->text().isEmpty())
        setOption(groupOf(box).changeTo, true);
    // This write is not held back during loading, so Form_Load writes each restored text back
    // unchanged.
    s.run(100, [&] { writeSetting(keyOf(box), box->text()); });
}

void Form2::PushButton1_Click()
{
    // IsRunning turns away a second start, such as a click delivered while the run yields to
    // events.
    if (run_->IsRunning)
        return;
    keepInFront(true);
    // Back, and the list behind it, take nothing while the run goes on, and its route stays.
    PushButton2->setEnabled(false);
    KeepDocuments->setEnabled(false);
    // The guard undoes all three changes when start returns or throws.
    const auto back = qScopeGuard([this] {
        keepInFront(false);
        PushButton2->setEnabled(true);
        KeepDocuments->setEnabled(true);
    });
    run_->start();
}

void Form2::keepInFront(bool on)
{
    // The pacing yield set up in the constructor reads inFront_.
    inFront_ = on;
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, on);
    // Told to the window system as it is: setting the widget's flags would hide and show the
    // page, and a shown page takes the focus.
    overrideWindowFlags(flags);
    // Before the page is first shown it may have no window handle; the flags set by
    // overrideWindowFlags are then the widget's own.
    if (QWindow* window = windowHandle())
        window->setFlags(flags);
    if (on && isVisible())
        raise();
}

void Form2::PushButton2_Click()
{
    // A run goes on to its end: the list must not change under it, nor cover it.
    if (run_->IsRunning)
        return;
    Statements s(location::Form2_PushButton2_Click, failureBox(this));
    s.run(100, [&] {
        // Form1 is put where this page is before it appears, so switching pages does not move the
        // window.
        placeWhere(*form1_, *this);
        form1_->show();
    });
    s.run(102, [&] { hide(); });
}

void Form2::PushButton4_Click()
{
    Statements s(location::Form2_PushButton4_Click, failureBox(this));
    QString chosen;
    s.run(100, [&] {
        // The folder browser starts at the last folder chosen.
        chosen = BrowseForFolder(this, QStringLiteral("Please select folder:"), readSetting(key::LastFolderDot));
    });
    // An empty result means nothing was chosen; the setting and the box are then left as they are.
    if (s.test(102, [&] { return chosen.isEmpty(); }))
        return;
    s.run(104, [&] { writeSetting(key::LastFolderDot, chosen); });
    // A slash is added only when it is missing, so "/home/u/out" and "/home/u/out/" both give
    // "/home/u/out/".
    if (s.test(104, [&] { return !chosen.endsWith(QLatin1Char('/')); }))
        s.run(106, [&] { Text13->setText(chosen + QLatin1Char('/')); });
    else
        s.run(108, [&] { Text13->setText(chosen); });
}

int Form2::mousePointer() const { return pointer_->kind(); }

RunChoices Form2::choices() const
{
    RunChoices c;
    // titleFromFileName and title both come from Frame1, where only one option is checked at a
    // time.
    c.titleFromFileName = Option1->isChecked();
    const auto changed = [](const QRadioButton* changeTo, const QLineEdit* box) {
        // A property gets a value only when its "Change to:" is checked, and then even an empty
        // text counts; otherwise it stays unset.
        return changeTo->isChecked() ? std::optional<QString>(box->text()) : std::nullopt;
    };
    c.properties.title = changed(Option3, Text1);
    c.properties.subject = changed(Option4, Text2);
    // Split as the office's own properties dialog splits its keyword text.
    if (const std::optional<QString> keywords = changed(Option15, Text7))
        c.properties.keywords = keywordsFromText(*keywords);
    c.properties.description = changed(Option17, Text8);
    // runFolder resolves a relative or "~" folder now, against the current folder and the home
    // folder.
    c.outputFolder = runFolder(Text13->text());
    return c;
}

bool Form2::keepsDocuments() const { return KeepDocuments->isChecked(); }

void Form2::setProgress(double value)
{
    // Values that are NaN, infinite or outside 0 to 100 leave the bar as it is; others are
    // rounded, so 42.5 shows as 43.
    if (std::isfinite(value) && value >= 0 && value <= 100)
        ProgressBar1->setValue(qRound(value));
}

void Form2::setProgressText(const QString& text) { ProgressBar1->setCaption(text); }

void Form2::resetPointer() { pointer_->set(pointer::Default); }

void Form2::tell(const QString& message) { dialogs().information(this, message); }

Statements::Reporter Form2::reporter() { return failureBox(this); }

void Form2::closeEvent(QCloseEvent* event)
{
    // Closing the options page ends the program, also in the middle of a run.
    event->accept();
    // endProgram is called with 0 even while a run is under way.
    endProgram(0);
}
