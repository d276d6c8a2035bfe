#pragma once
// Turning a folder into the documents to list: the folder tree level by level, and the files
// of one folder that match a pattern and can be opened.
#include <QString>
#include <QStringList>

class QWidget;

// True when the path's attributes can be read and it is a directory; never throws.
bool FolderExists(const QString& path);
