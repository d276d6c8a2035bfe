#pragma once
// The folder walk of both front ends: which entries of a folder a walk takes (files by pattern
// or extension, hidden and excluded names, the output folder, the loop rule, links, names that
// are not UTF-8), and the command line's order over a tree. The window's level-by-level order
// (GetSubDirectories2016) walks its levels over list().
#include "folders/FileTests.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

struct WalkOptions {
    // Files by name: a Windows wildcard (the window's "*.odt"; "*.*" takes every file), or, when
    // extensions are given, these endings after a dot, literally and case ignored ("*" every file).
    QString pattern = QStringLiteral("*.*");
    QStringList extensions;
    bool lockFiles = true;   // the office's lock files (".~lock.NAME#") and names starting with "~"
    bool hidden = true;      // files and folders whose names start with "."
    QStringList excludes;    // shell patterns: files and folders whose names match are left out
    bool openable = false;   // only files this process can open for reading
    bool unnamed = true;     // entries whose names are not UTF-8 (a front end reports them by their bytes)
    bool recurse = true;     // sub-folders are walked
    std::optional<FileIdentity> leftOut; // a folder not walked where it lies in a tree (the output folder)
    bool byteOrder = false;  // names by their bytes (ASCII case ignored), not as the listing sorts them
    int limit = 0;           // folders a walk() lists at most, 0: no bound (a guard for tests of the loop rule)
};

// One folder's entries that a walk takes, in its order. Links are followed: a link to a file is
// a file, a link to a folder a folder, a dangling link neither; a folder that is the listed one or
// one above it (the loop rule) is no sub-folder.
struct WalkedFolder {
    std::vector<FolderEntry> files;
    std::vector<FolderEntry> folders;
};

class FolderWalk {
public:
    explicit FolderWalk(WalkOptions options);

    // The entries of folder that pass the filters (the sub-folders only when recursing).
    // Throws ListingFailure.
    WalkedFolder list(const QByteArray& folder) const;

    struct Visitor {
        // A file taken: its path (folder + name) and its folder below the walked one.
        std::function<void(const QByteArray& path, const QByteArray& below)> file;
        // A sub-folder about to be walked; false leaves it out.
        std::function<bool(const QByteArray& path)> enter;
        // A folder that cannot be listed; the walk goes on with the next.
        std::function<void(const QByteArray& folder, const ListingFailure& failure)> unreadable;
    };
    // The command line's order: a folder's files, then its sub-folders one after another, each
    // with its whole tree. Returns false when the walk stopped at the limit.
    bool walk(const QByteArray& folder, const Visitor& visitor) const;

private:
    bool takesName(const QByteArray& name) const;
    bool takesFile(const QByteArray& folder, const FolderEntry& entry) const;
    bool walkFolder(const QByteArray& folder, const QByteArray& below, const Visitor& visitor, int& listed) const;

    WalkOptions options_;
    // The extensions' endings (".odt"), made once for the names of a whole tree.
    QList<QByteArray> suffixes_;
    bool everyExtension_ = false;
};
