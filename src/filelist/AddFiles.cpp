// Adding files: the file dialog, a folder tree by extension, and dropping on the list.
#include "filelist/Form1.h"

#include <QDragMoveEvent>
#include <QDropEvent>

void Form1::PushButton1_Click() {}

void Form1::PushButton4_Click() {}

void Form1::ListView1_OLEDragOver(QDragMoveEvent* event) { event->ignore(); }

void Form1::ListView1_OLEDragDrop(QDropEvent* event) { event->ignore(); }

void Form1::addDroppedPaths(const QStringList&) {}
