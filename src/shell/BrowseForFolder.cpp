#include "shell/Dialogs.h"

#include <QDir>

QString BrowseForFolder(QWidget* owner, const QString& title, const QString& initialFolder)
{
    const QString chosen = dialogs().browseFolder(owner, title, initialFolder);
    if (chosen.isEmpty())
        return {};
    // The root keeps its separator; every other folder comes back without a trailing one.
    QString path = QDir::cleanPath(QDir::fromNativeSeparators(chosen));
    return path;
}
