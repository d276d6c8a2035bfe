/*
 * Gathers the entries of a run from command-line paths and list files, keeping names as bytes
 * until they are checked as UTF-8. A folder argument goes to the FolderWalk built from the
 * options. Its callbacks append one Entry per file found, record a folder whose name is not UTF-8
 * as skipped without entering it, and report folders that cannot be read through problem_ while
 * the walk goes on. A name that is not UTF-8 becomes an Entry with only skipped set. Entries keep
 * the order they were added in, and splitList and readInput turn a --files-from list into paths
 * for addListed.
 */
#include "batch/Sources.h"
#include "batch/Names.h"
#include "folders/FileTests.h"
#include "shell/FailureReport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <sys/stat.h>

namespace batch {

namespace {

bool isFolder(const QByteArray& path)
{
    // stat follows symbolic links, so a link to a folder is walked as a folder; a path that cannot
    // be stat'ed counts as a file and is left for later steps to report.
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

QString systemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// The clean absolute folder of a file, or the folder itself.
QString topOf(const QByteArray& path, bool folder)
{
    // decodeName turns the bytes into a QString the way the file system names them, and a relative
    // path is taken from the current folder.
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(QFile::decodeName(path)));
    return folder ? absolute : QFileInfo(absolute).path();
}

// The command line's filters over the walk: the chosen extensions (never the office's lock
// files), dot-names only when asked, the excluded names, and the output folder left out.
WalkOptions walkOptions(const Options& options)
{
    WalkOptions walk;
    walk.pattern.clear();
    walk.extensions = options.extensions;
    walk.lockFiles = false;
    walk.hidden = options.hidden;
    walk.excludes = options.excludes;
    walk.recurse = options.recurse;
    // In place no folder is left out; otherwise the output folder is skipped, so documents written
    // by a run are not collected as its sources.
    if (!options.inPlace && !options.output.isEmpty())
        walk.leftOut = folderIdentity(QFile::encodeName(options.output));
    walk.byteOrder = true;
    return walk;
}

} // namespace

void Collector::addArgument(const QByteArray& path)
{
    if (isFolder(path))
        return addTree(path);
    if (!isValidUtf8(path))
        entries_.push_back({{}, {}, {}, -1, shownName(path)});
    else
        entries_.push_back({QString::fromUtf8(path), {}, topOf(path, false), -1, {}});
}

void Collector::addListed(const QByteArray& path, int row)
{
    // Only a --files-from path (row < 0) expands a folder; a CSV row always becomes a file entry,
    // even when it names a folder.
    if (row < 0 && isFolder(path))
        return addTree(path);
    if (!isValidUtf8(path)) {
        entries_.push_back({{}, {}, {}, row, shownName(path)});
        return;
    }
    entries_.push_back({QString::fromUtf8(path), {}, topOf(path, false), row, {}});
}

Collector::Collector(const Options& options, Problem problem)
    : walk_(walkOptions(options)), problem_(std::move(problem))
{
}

void Collector::addTree(const QByteArray& folder)
{
    // Computed once, so every file of this tree shares the folder argument as its top.
    const QString top = topOf(folder, true);
    walk_.walk(folder, {
        [&](const QByteArray& path, const QByteArray& below) {
            if (!isValidUtf8(path))
                entries_.push_back({{}, {}, {}, -1, shownName(path)});
            else
                entries_.push_back({QString::fromUtf8(path), QString::fromUtf8(below), top, -1, {}});
        },
        [&](const QByteArray& path) {
            if (isValidUtf8(path))
                return true;
            // The trailing slash marks the skipped name as a folder, and returning false keeps the
            // walk from entering it.
            entries_.push_back({{}, {}, {}, -1, shownName(path) + QLatin1Char('/')});
            return false;
        },
        [&](const QByteArray& path, const ListingFailure& failure) {
            // A folder that cannot be listed is only reported; the collection goes on with the
            // rest of the tree.
            problem_(QStringLiteral("cannot read the folder %1: %2").arg(shownName(path), systemError(failure.errorNumber())));
        },
    });
}

QList<QByteArray> splitList(const QByteArray& data, bool nulSeparated)
{
    QList<QByteArray> paths;
    // Empty pieces come from a trailing separator or blank lines: "a\nb\n" splits into "a", "b"
    // and "", and two paths are kept.
    for (const QByteArray& piece : data.split(nulSeparated ? '\0' : '\n'))
        if (!piece.isEmpty())
            paths << piece;
    return paths;
}

QByteArray readInput(const QString& path)
{
    QFile file;
    // The comma expression sets the name before opening, so both branches end in one open call
    // whose result decides.
    const bool open = path == QLatin1String("-") ? file.open(stdin, QIODevice::ReadOnly)
                                                 : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!open)
        throw Failure(QStringLiteral("cannot read %1: %2").arg(shownName(path), file.errorString()));
    const QByteArray data = file.readAll();
    // A read error after a good open also throws, so a partly read list never yields a shortened
    // set of paths.
    if (file.error() != QFileDevice::NoError)
        throw Failure(QStringLiteral("cannot read %1: %2").arg(shownName(path), file.errorString()));
    return data;
}

} // namespace batch
