#pragma once
// Where a run's changed documents go, by the rules that the window's run and the command line
// share: the output folder, the output name, and the guard against storing over another document.
#include <QHash>
#include <QSet>
#include <QString>

// True when the path's attributes can be read and it is a directory; never throws.
bool FolderExists(const QString& path);

// The text after the last separator; the whole path without one; empty after a trailing one.
QString FileNameFromPath(const QString& path);
// The source's file name without its last extension, plus ".odt", in folder.
QString outputPathFor(const QString& source, const QString& folder);

// Keeps a run from storing a document over another listed source, or over an output that an
// earlier document of the same run wrote. Storing a document over itself stays allowed.
class OutputGuard {
public:
    OutputGuard() = default;
    OutputGuard(const OutputGuard&) = delete; // it keeps a place in its own table
    OutputGuard& operator=(const OutputGuard&) = delete;

    void addSource(const QString& path);
    // Throws Failure when storing source at output would destroy another document of the run.
    void check(const QString& source, const QString& output) const;
    void wrote(const QString& output);

    // The path's identity as this guard first found it: a run asks for each path several times,
    // and each time costs a walk of the path's links.
    QString identityOf(const QString& path) const;
    static QString identity(const QString& path);

private:
    struct Folder {
        QString identity; // empty for a folder that does not exist
        qint64 asked = 0;     // names asked for in it
        qint64 listAfter = 2; // names asked for before it is listed
        // The names in it, as listed once, each with whether it may be a link; empty while it is
        // not listed (a listing always holds "." and "..").
        QHash<QByteArray, bool> names;
    };
    Folder& folder(QStringView path) const;

    QSet<QString> sources_;
    QSet<QString> written_;
    mutable QHash<QString, QString> known_;
    mutable QHash<QString, Folder> folders_;
    mutable Folder* lastFolder_ = nullptr; // in folders_, at lastFolderPath_
    mutable QString lastFolderPath_;
};
