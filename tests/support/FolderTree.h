#pragma once
// Real folder trees for tests, made below a temporary folder.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class FolderTree {
public:
    // Each entry is a path below the root: one ending with "/" is a folder, any other an empty
    // file; missing parents are made.
    explicit FolderTree(const QStringList& entries = {});
    void add(const QStringList& entries);
    // A symbolic link at path (below the root) to target (below the root).
    void link(const QString& path, const QString& target);
    // The root without a trailing "/"; path() gives an entry's full path.
    QString root() const { return dir_.path(); }
    QString path(const QString& entry) const { return root() + QLatin1Char('/') + entry; }

private:
    QTemporaryDir dir_;
};
