#pragma once
// The documents of a run, in order: the command line's paths (a folder adds the matching files
// of its tree), the paths of --files-from, and the rows of --from-csv. Names are read as bytes,
// so that a name that is not UTF-8 is reported, never silently lost.
#include "batch/BatchOptions.h"
#include "folders/Walk.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace batch {

struct Entry {
    QString path;    // as given or found; a relative path stays relative
    QString below;   // its folder below top
    QString top;     // absolute: the folder argument that found it, or its own folder
    int row = -1;    // its row of --from-csv
    QString skipped; // a name that is not UTF-8, shown with its bytes escaped (path is empty)
};

// Told of a folder that cannot be read; the collection goes on.
using Problem = std::function<void(const QString& message)>;

class Collector {
public:
    Collector(const Options& options, Problem problem);

    // A path of the command line: a folder adds its tree (its own files only without recursion).
    void addArgument(const QByteArray& path);
    // A path of a list (--files-from, --from-csv); a row of --from-csv names a file, never a folder.
    void addListed(const QByteArray& path, int row = -1);

    std::vector<Entry>& entries() { return entries_; }

private:
    void addTree(const QByteArray& folder);

    FolderWalk walk_;
    Problem problem_;
    std::vector<Entry> entries_;
};

// The paths of a list file: one a line, or separated by NUL characters. Empty entries are left out.
QList<QByteArray> splitList(const QByteArray& data, bool nulSeparated);

// The whole content of a file, or of standard input for "-". Throws Failure.
QByteArray readInput(const QString& path);

} // namespace batch
