/*
 * Makes the listed folders and empty files below the temporary root, making parents as needed, and
 * throws std::runtime_error at the first entry that cannot be made.
 */
#include "FolderTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

FolderTree::FolderTree(const QStringList& entries) { add(entries); }

void FolderTree::add(const QStringList& entries)
{
    for (const QString& entry : entries) {
        const QString full = path(entry);
        // For "a/b/" the folder is the entry itself; for "a/b.txt" it is the parent "a", and the
        // file is then made empty.
        const QString folder = entry.endsWith(QLatin1Char('/')) ? full : QFileInfo(full).path();
        if (!QDir().mkpath(folder))
            throw std::runtime_error("cannot make folder " + folder.toStdString());
        QFile file(full);
        if (!entry.endsWith(QLatin1Char('/')) && !file.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot make file " + full.toStdString());
    }
}

void FolderTree::link(const QString& entry, const QString& target)
{
    // QFile::link takes the target first and the new link second, both as full paths below the
    // root.
    if (!QFile::link(path(target), path(entry)))
        throw std::runtime_error("cannot make link " + entry.toStdString());
}
