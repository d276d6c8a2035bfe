// Reordering rows by dragging them up and down the list.
#include "filelist/Form1.h"
#include "filelist/RowDrag.h"
#include "shell/Pointer.h"
#include "shell/ProgramFolder.h"

#include <QMouseEvent>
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

} // namespace

void Form1::ListView1_ItemClick(QTreeWidgetItem* item)
{
    applyPointer(*ListView1, pointer::Custom, loadCursorFile(programFile(QStringLiteral("drag.ico"))));
    // Pressing and moving over a row never carries it out of the list.
    ListView1->setDragEnabled(false);
    DragItem = item;
}

void Form1::ListView1_MouseDown(QMouseEvent*) { DragActive = true; }

void Form1::ListView1_MouseMove(QMouseEvent* event)
{
    hover(pointer::Default);
    if (!DragActive)
        return;
    HoverItem = ListView1->itemAt(event->position().toPoint());
    QTreeWidgetItem* dragged = listed(*ListView1, DragItem);
    if (HoverItem && dragged && dragged->text(0) != HoverItem->text(0)) {
        const QString kept = dragged->text(0);
        dragged->setText(0, HoverItem->text(0));
        HoverItem->setText(0, kept);
        ListView1->setCurrentItem(HoverItem);
        DragItem = HoverItem;

        // Near the top or bottom of the visible rows, bring the next row into view.
        const int index = ListView1->indexOfTopLevelItem(HoverItem);
        const int step = dragScrollStep(event->position().toPoint().y(), ListView1->viewport()->height(),
                                        ListView1->visualItemRect(HoverItem).height());
        if (step < 0 && index >= 1)
            ListView1->scrollToItem(ListView1->topLevelItem(index - 1));
        else if (step > 0 && index + 1 < ListView1->topLevelItemCount())
            ListView1->scrollToItem(ListView1->topLevelItem(index + 1));
    }
    HoverItem = nullptr;
}

void Form1::ListView1_MouseUp(QMouseEvent*)
{
    DragActive = false;
    applyPointer(*ListView1, pointer::Arrow, std::nullopt);
}
