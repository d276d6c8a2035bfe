#pragma once
// The sample documents beside the program: recorded once, scrambled, in the setting "Snapshot".
#include <QString>

class QTreeWidget;
class QWidget;

void RecordSampleFiles();
// Adds the recorded samples that exist and are not listed, then offers to open their folder.
void LoadSampleFiles(QTreeWidget& list, QWidget* owner);
bool ListContains(const QTreeWidget& list, const QString& path);
QString ScrambleText(const QString& text, const QString& key);
QString UnscrambleText(const QString& text, const QString& key);
