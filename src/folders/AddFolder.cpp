#include "folders/AddFolder.h"

#include <QFileInfo>

bool FolderExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && info.isDir();
}

bool IsExistingFile(const QString&) { return false; }

bool HasUnsafeCharacters(const QString&) { return false; }

FileNameArray ListFolderFiles(const QString&, const QString&) { return {}; }

void GetSubDirectories2016(QStringList&, bool&) {}
