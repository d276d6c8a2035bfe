/*
 * Record and load do nothing, and both text transforms return the text unchanged. Only
 * ListContains looks at anything: it compares path with each top-level item's first column.
 */
#include "shell/SampleFiles.h"

#include <QTreeWidget>

void RecordSampleFiles() {}

void LoadSampleFiles(QTreeWidget&, QWidget*) {}

bool ListContains(const QTreeWidget& list, const QString& path)
{
    bool found = false;
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        if (list.topLevelItem(i)->text(0) == path)
            found = true;
    return found;
}

QString ScrambleText(const QString& text, const QString&) { return text; }
QString UnscrambleText(const QString& text, const QString&) { return text; }
