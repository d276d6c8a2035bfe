// Reordering rows by dragging them up and down the list.
#include "filelist/Form1.h"
#include "filelist/RowDrag.h"
#include "shell/Pointer.h"
#include "shell/ProgramFolder.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>

int dragScrollStep(int y, int visibleHeight, int rowHeight)
{
    if (y < rowHeight)
        return -1;
    if (y >= visibleHeight - rowHeight)
        return 1;
    return 0;
}

namespace {

// A row that has left the list (removed, cleared) is no row to drag.
QTreeWidgetItem* listed(QTreeWidget& list, QTreeWidgetItem* item)
{
    return item && list.indexOfTopLevelItem(item) >= 0 ? item : nullptr;
}

int rowHeight(const QTreeWidget& list)
{
    return list.topLevelItemCount() > 0 ? list.visualItemRect(list.topLevelItem(0)).height() : 0;
}

bool fullyShown(const QTreeWidget& list, int index)
{
    return list.viewport()->rect().contains(list.visualItemRect(list.topLevelItem(index)));
}

// Makes item the current, selected row without the list's own scrolling to it: during a drag
// only the scrolling at the edges moves the visible rows, one at a time.
void makeCurrent(QTreeWidget& list, QTreeWidgetItem* item)
{
    const bool autoScroll = list.hasAutoScroll();
    list.setAutoScroll(false);
    list.setCurrentItem(item);
    list.setAutoScroll(autoScroll);
}

// Moves the text of row from to row to, one neighbour at a time: the rows passed keep their order.
void carry(QTreeWidget& list, int from, int to)
{
    const int step = to > from ? 1 : -1;
    for (int i = from; i != to; i += step) {
        QTreeWidgetItem* here = list.topLevelItem(i);
        QTreeWidgetItem* next = list.topLevelItem(i + step);
        const QString kept = here->text(0);
        here->setText(0, next->text(0));
        next->setText(0, kept);
    }
}

} // namespace

void Form1::ListView1_ItemClick(QTreeWidgetItem* item)
{
    // Only the left button drags rows.
    if (!DragActive)
        return;
    applyPointer(*ListView1, pointer::Custom, loadCursorFile(programFile(QStringLiteral("drag.ico"))));
    // Pressing and moving over a row never carries it out of the list.
    ListView1->setDragEnabled(false);
    DragItem = item;
}

void Form1::ListView1_MouseDown(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || DragActive)
        return;
    DragActive = true;
    dragMoved_ = false;
    dragPress_ = event->position().toPoint();
    dragOrigin_ = rows();
    dragOriginRow_ = ListView1->indexOfTopLevelItem(ListView1->itemAt(dragPress_));
}

void Form1::ListView1_MouseMove(QMouseEvent* event)
{
    hover(pointer::Default);
    if (!DragActive)
        return;
    // A row moves once the pointer went the desktop's drag distance, so that a click with a
    // trembling hand reorders nothing.
    const QPoint at = event->position().toPoint();
    if (!dragMoved_) {
        if ((at - dragPress_).manhattanLength() < QApplication::startDragDistance())
            return;
        dragMoved_ = true;
    }
    // Only a visible row is under the pointer; beyond the list the edge scrolling carries the row.
    HoverItem = ListView1->viewport()->rect().contains(at) ? ListView1->itemAt(at) : nullptr;
    QTreeWidgetItem* dragged = listed(*ListView1, DragItem);
    if (HoverItem && dragged && dragged->text(0) != HoverItem->text(0)) {
        const QString kept = dragged->text(0);
        dragged->setText(0, HoverItem->text(0));
        HoverItem->setText(0, kept);
        makeCurrent(*ListView1, HoverItem);
        DragItem = HoverItem;
    }
    HoverItem = nullptr;

    // At or beyond the top or bottom band of the visible rows the list scrolls, one row at once
    // and then one row per tick while the pointer stays there, as list views do.
    dragPointer_ = at;
    if (dragScrollStep(dragPointer_.y(), ListView1->viewport()->height(), rowHeight(*ListView1)) == 0) {
        dragScroll_->stop();
    } else if (!dragScroll_->isActive()) {
        dragScrollTick();
        dragScroll_->start();
    }
}

void Form1::dragScrollTick()
{
    QTreeWidgetItem* dragged = listed(*ListView1, DragItem);
    QWidget* view = ListView1->viewport();
    const int step = DragActive && dragged ? dragScrollStep(dragPointer_.y(), view->height(), rowHeight(*ListView1)) : 0;
    if (step == 0) {
        dragScroll_->stop();
        return;
    }
    // The dragged row first reaches the row under the pointer (the edge row when the pointer is
    // beyond the list); then the next row comes into view, one row at a time.
    const int last = ListView1->topLevelItemCount() - 1;
    const QPoint inView(qBound(0, ListView1->header()->sectionViewportPosition(0) + 1, view->width() - 1),
                        qBound(0, dragPointer_.y(), view->height() - 1));
    QTreeWidgetItem* under = ListView1->itemAt(inView);
    if (!under)
        return; // the rows end above the pointer: all of them are in view
    const int target = ListView1->indexOfTopLevelItem(under);
    int index = ListView1->indexOfTopLevelItem(dragged);
    if (index != target) {
        carry(*ListView1, index, target);
        index = target;
        DragItem = ListView1->topLevelItem(index);
        makeCurrent(*ListView1, DragItem);
    }
    const int next = qBound(0, index + step, last); // at the end, the dragged row itself
    if (!fullyShown(*ListView1, next))
        ListView1->verticalScrollBar()->setValue(ListView1->verticalScrollBar()->value() + step);
}

void Form1::ListView1_MouseUp(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !DragActive)
        return;
    DragActive = false;
    dragScroll_->stop();
    applyPointer(*ListView1, pointer::Arrow, std::nullopt);
    // The dragged row stays the selected one wherever the pointer ends.
    if (QTreeWidgetItem* dragged = dragMoved_ ? listed(*ListView1, DragItem) : nullptr) {
        makeCurrent(*ListView1, dragged);
        dragged->setSelected(true);
    }
}

void Form1::cancelRowDrag()
{
    DragActive = false;
    dragScroll_->stop();
    applyPointer(*ListView1, pointer::Arrow, std::nullopt);
    if (!dragMoved_)
        return;
    // Rows removed meanwhile leave no order to restore.
    if (ListView1->topLevelItemCount() >= dragOrigin_.size())
        for (int i = 0; i < dragOrigin_.size(); ++i)
            ListView1->topLevelItem(i)->setText(0, dragOrigin_.at(i));
    DragItem = dragOriginRow_ >= 0 ? ListView1->topLevelItem(dragOriginRow_) : nullptr;
    if (DragItem) {
        makeCurrent(*ListView1, DragItem);
        ListView1->scrollToItem(DragItem);
    }
}
