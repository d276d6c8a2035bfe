// Reordering rows by dragging them up and down the list.
#include "filelist/Form1.h"
#include "shell/Pointer.h"

#include <QMouseEvent>

void Form1::ListView1_ItemClick(QTreeWidgetItem*) {}

void Form1::ListView1_MouseDown(QMouseEvent*) {}

void Form1::ListView1_MouseMove(QMouseEvent*)
{
    hover(pointer::Default);
}

void Form1::ListView1_MouseUp(QMouseEvent*) {}
