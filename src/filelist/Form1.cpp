#include "filelist/Form1.h"
#include "filelist/RowDrag.h"

#include "office/IsInstalled.h"
#include "shell/Dialogs.h"
#include "shell/FailureReport.h"
#include "shell/Look.h"
#include "shell/Pointer.h"
#include "shell/ProgramEnd.h"
#include "shell/ProgramFolder.h"
#include "shell/Product.h"
#include "filelist/SampleFiles.h"
#include "shell/Settings.h"
#include "shell/Window.h"
#include "shell/WindowPointer.h"

#include <QCloseEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QPushButton>
#include <QRandomGenerator>
#include <QShortcut>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

namespace {

// Twips to pixels at 15 twips to the pixel, as the layout is given.
QRect twips(int left, int top, int width, int height)
{
    auto px = [](int t) { return (t + 7) / 15; };
    return QRect(px(left), px(top), px(width), px(height));
}

// A row of the list: its text is the full path, which its tooltip shows whole, also after a
// row drag exchanged the texts.
class Row final : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    QVariant data(int column, int role) const override
    {
        return QTreeWidgetItem::data(column, role == Qt::ToolTipRole ? int(Qt::DisplayRole) : role);
    }
};

// The rows of the list: one column, the full path.
class ListRows final : public DocumentList {
public:
    explicit ListRows(QTreeWidget& list) : list_(list) {}
    int count() const override { return list_.topLevelItemCount(); }
    std::optional<QString> at(int index) const override
    {
        if (index < 0 || index >= list_.topLevelItemCount())
            return std::nullopt;
        return list_.topLevelItem(index)->text(0);
    }
    void append(const QString& path) override { (new Row(&list_))->setText(0, path); }

private:
    QTreeWidget& list_;
};

// The presence check's message, which offers the office's download page; the program ends after it.
void tellOfficeMissing(QWidget* owner)
{
    if (dialogs().question(owner, officeMissingText()))
        openOnDesktop(owner, QUrl(product::OfficeDownloadPage));
}

} // namespace

Form1::Form1(office::Office& office, QWidget* parent) : QWidget(parent), office_(office)
{
    setObjectName(QStringLiteral("Form1"));
    QWidget* page = setUpPage(*this, QSize(ClientWidth, ClientHeight));
    pointer_ = new WindowPointer(*this);
    pointer_->arrowOver(page);

    auto button = [this, page](const char* name, const QString& caption, QRect geometry) {
        QPushButton* b = pageButton(page, name, caption, geometry);
        pointer_->handOver(b);
        return b;
    };
    PushButton3 = button("PushButton3", QStringLiteral("Help"), twips(120, 120, 7800, 405));

    ListView1 = new QTreeWidget(page);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    documents_ = std::make_unique<ListRows>(*ListView1);
    ListView1->setGeometry(twips(120, 630, 7800, 2535));
    QFont listFont(QStringLiteral("Arial"));
    listFont.setPointSizeF(9);
    listFont.setBold(true);
    ListView1->setFont(listFont);
    ListView1->setColumnCount(0);
    ListView1->setRootIsDecorated(false);
    ListView1->header()->setStretchLastSection(false);
    ListView1->setUniformRowHeights(true);
    // Paths that differ only in their file name must look different.
    ListView1->setTextElideMode(Qt::ElideMiddle);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    // The row drag scrolls whole rows.
    ListView1->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setDragDropMode(QAbstractItemView::NoDragDrop);
    ListView1->setAcceptDrops(true);
    ListView1->viewport()->setAcceptDrops(true);
    ListView1->setMouseTracking(true);
    ListView1->setToolTip(QStringLiteral("Drag and drop files here. Double-click item to remove it. "
                                         "Move | line to right and out of window to reveal full names."));
    ListView1->setAccessibleName(QStringLiteral("ODT File(s)"));
    ListView1->setAccessibleDescription(ListView1->toolTip());
    ListView1->installEventFilter(this);
    ListView1->viewport()->installEventFilter(this);
    connect(ListView1, &QTreeWidget::itemPressed, this,
            [this](QTreeWidgetItem* item, int) { ListView1_ItemClick(item); });
    dragScroll_ = new QTimer(this);
    dragScroll_->setInterval(DragScrollInterval);
    connect(dragScroll_, &QTimer::timeout, this, &Form1::dragScrollTick);

    PushButton1 = button("PushButton1", QStringLiteral("Add Writer File(s)"), twips(120, 3250, 3840, 405));
    PushButton4 = button("PushButton4", QStringLiteral("Add All Writer File(s) In Folder"),
                         twips(4080, 3250, 3840, 405));
    PushButton8 = button("PushButton8", QStringLiteral("Clear List"), twips(120, 3760, 3840, 405));
    PushButton9 = button("PushButton9", QStringLiteral("Load Sample/Example Files"), twips(4080, 3760, 3840, 405));
    PushButton2 = button("PushButton2", QStringLiteral("Next"), twips(120, 4270, 7800, 405));

    // Tab order as the screen reads: Help, the list, the two adds, Clear, samples, Next.
    setTabOrder(PushButton3, ListView1);
    setTabOrder(ListView1, PushButton1);
    setTabOrder(PushButton1, PushButton4);
    setTabOrder(PushButton4, PushButton8);
    setTabOrder(PushButton8, PushButton9);
    setTabOrder(PushButton9, PushButton2);
    // The list is first in the tab order and has the focus when the window opens.
    ListView1->setFocus();

    connect(PushButton1, &QPushButton::clicked, this, &Form1::PushButton1_Click);
    connect(PushButton2, &QPushButton::clicked, this, &Form1::PushButton2_Click);
    connect(PushButton3, &QPushButton::clicked, this, &Form1::PushButton3_Click);
    connect(PushButton4, &QPushButton::clicked, this, &Form1::PushButton4_Click);
    connect(PushButton8, &QPushButton::clicked, this, &Form1::PushButton8_Click);
    connect(PushButton9, &QPushButton::clicked, this, &Form1::PushButton9_Click);
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, &Form1::PushButton3_Click);
}

bool Form1::Form_Load()
{
    Statements s(location::Form1_Form_Load, failureBox(this));
    bool keepRunning = true;

    s.run(100, [&] { ApplySkin(*this); });
    if (s.test(104, [&] { return FileExists(handCursorFile()); }))
        s.run(106, [&] { pointer_->setIcon(loadHandCursor()); });
    s.run(108, [&] {
        // One start in a hundred opens the vendor's home page; nobody asked for it, so a desktop
        // that cannot open it is no news worth a message.
        if (QRandomGenerator::global()->bounded(1, 101) == 7)
            dialogs().openExternal(QUrl(product::HomePage));
    });
    if (s.test(108, [&] { return !sampleRecordFollowsProgram(); }))
        s.run(108, [&] { RecordSampleFiles(); });
    // Once more when the first recording did not take (it failed and was reported); a recording
    // that stored this program's samples is not repeated.
    if (s.test(124, [&] { return !sampleRecordFollowsProgram(); }))
        s.run(124, [&] { RecordSampleFiles(); });
    s.run(126, [&] { setWindowTitle(product::Name); });
    s.run(126, [&] { setWindowIcon(programIcon()); });
    s.run(126, [&] { SetApplicationTitle(); });
    s.run(128, [&] {
        ListView1->setColumnCount(1);
        ListView1->setHeaderLabels({QStringLiteral(" ODT File(s)")});
    });
    s.run(130, [&] { ListView1->header()->resizeSection(0, (7000 + 7) / 15); });
    s.run(132, [&] {
        if (!IsOfficeInstalled(office_)) {
            tellOfficeMissing(this);
            keepRunning = false;
        }
    });
    return keepRunning;
}

bool Form1::busy() const { return pointer_->busy() || documents_->held(); }
int Form1::mousePointer() const { return pointer_->kind(); }
void Form1::setMousePointer(int kind) { pointer_->set(kind); }
void Form1::hover(int kind) { pointer_->hover(kind); }

Form1::~Form1() = default;

void Form1::PushButton2_Click()
{
    // The run must not start on a list that is still growing.
    if (busy())
        return;
    Statements s(location::Form1_PushButton2_Click, failureBox(this));
    if (s.test(100, [&] { return ListView1->topLevelItemCount() > 0; })) {
        s.run(102, [&] {
            if (!optionsPage_)
                throw Failure(QStringLiteral("The options page is not available"));
            QWidget* page = optionsPage_();
            placeWhere(*page, *this);
            page->show();
            page->raise();
            page->activateWindow();
        });
        s.run(104, [&] { hide(); });
    } else {
        s.run(106, [&] { dialogs().information(this, QStringLiteral("No files added.")); });
    }
}

void Form1::PushButton3_Click()
{
    Statements s(location::Form1_PushButton3_Click, failureBox(this));
    s.run(100, [&] { dialogs().information(this, helpText()); });
}

void Form1::PushButton8_Click()
{
    if (busy())
        return;
    Statements s(location::Form1_PushButton8_Click, failureBox(this));
    s.run(100, [&] {
        DragItem = nullptr;
        HoverItem = nullptr;
        ListView1->clear();
    });
}

void Form1::PushButton9_Click()
{
    if (busy())
        return;
    Statements s(location::Form1_PushButton9_Click, failureBox(this));
    bool added = false;
    whileAdding([&](DocumentList& list) { s.run(100, [&] { added = addSampleFiles(list, this); }); });
    if (added)
        s.run(100, [&] { offerSampleFolder(this); });
}

void Form1::removeSelectedRow()
{
    if (busy() || ListView1->topLevelItemCount() == 0)
        return;
    QTreeWidgetItem* selected = ListView1->currentItem();
    if (!selected || !selected->isSelected())
        return;
    if (DragItem == selected)
        DragItem = nullptr;
    delete ListView1->takeTopLevelItem(ListView1->indexOfTopLevelItem(selected));
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
        if (watched == ListView1->viewport()) {
            auto* move = static_cast<QMouseEvent*>(event);
            ListView1_MouseMove(move);
            // A row drag moves the selection and scrolls itself; the list's own drag selection
            // would scroll on its own timer, and would move the selection with the other buttons.
            if (DragActive || move->buttons() != Qt::NoButton)
                return true;
        }
        break;
    case QEvent::MouseButtonDblClick:
        if (watched == ListView1->viewport()) {
            removeSelectedRow();
            return true;
        }
        break;
    case QEvent::MouseButtonPress:
        if (watched == ListView1->viewport()) {
            auto* press = static_cast<QMouseEvent*>(event);
            ListView1_MouseDown(press);
            // A press below the rows keeps the selection, so that a double-click there removes
            // the selected row.
            if (!ListView1->itemAt(press->position().toPoint()))
                return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (watched == ListView1->viewport()) {
            ListView1_MouseUp(static_cast<QMouseEvent*>(event));
            // The list's own release would select the row under the pointer (another row, or none
            // above the window) where a press on a selected row left the selection to it; the
            // press selects, and a drag leaves the dragged row selected.
            return true;
        }
        break;
    case QEvent::FocusIn:
        // Tabbing into the list selects its current row (the first when there is none), so that
        // Delete removes the row the focus shows.
        if (watched == ListView1 && ListView1->topLevelItemCount() > 0) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
                QTreeWidgetItem* current = ListView1->currentItem();
                ListView1->setCurrentItem(current ? current : ListView1->topLevelItem(0));
            }
        }
        break;
    case QEvent::KeyPress:
        if (watched == ListView1 && DragActive && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            cancelRowDrag();
            return true;
        }
        if (watched == ListView1 && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
            removeSelectedRow();
            return true;
        }
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
        if (watched == ListView1->viewport()) {
            ListView1_OLEDragOver(static_cast<QDragMoveEvent*>(event));
            return true;
        }
        break;
    case QEvent::Drop:
        if (watched == ListView1->viewport()) {
            ListView1_OLEDragDrop(static_cast<QDropEvent*>(event));
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void Form1::closeEvent(QCloseEvent* event)
{
    // Form_Unload: closing the file list ends the program, the hidden options page included.
    event->accept();
    endProgram(0);
}
