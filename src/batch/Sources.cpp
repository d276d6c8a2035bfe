#include "batch/Sources.h"
#include "batch/Names.h"
#include "folders/FileTests.h"
#include "shell/FailureReport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <fnmatch.h>
#include <sys/stat.h>

namespace batch {

namespace {

bool isFolder(const QByteArray& path)
{
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

QString systemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

QByteArray joined(const QByteArray& folder, const QByteArray& name)
{
    if (folder.isEmpty())
        return name;
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// Names in a stable order: case ignored for ASCII letters, then by bytes.
bool nameOrder(const QByteArray& a, const QByteArray& b)
{
    const int folded = qstricmp(a.constData(), b.constData());
    return folded != 0 ? folded < 0 : a < b;
}

// The clean absolute folder of a file, or the folder itself.
QString topOf(const QByteArray& path, bool folder)
{
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(QFile::decodeName(path)));
    return folder ? absolute : QFileInfo(absolute).path();
}

} // namespace

bool Collector::excluded(const QByteArray& name) const
{
    for (const QString& glob : options_.excludes)
        if (::fnmatch(glob.toUtf8().constData(), name.constData(), 0) == 0)
            return true;
    return false;
}

bool Collector::matches(const QByteArray& name) const
{
    // The office's own lock files and the temporary files that editors start with "~".
    if (name.startsWith('~') || name.startsWith(".~lock."))
        return false;
    for (const QString& extension : options_.extensions) {
        if (extension == QLatin1String("*"))
            return true;
        const QByteArray suffix = '.' + extension.toUtf8();
        if (name.size() > suffix.size()
            && qstricmp(name.right(suffix.size()).constData(), suffix.constData()) == 0)
            return true;
    }
    return false;
}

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
    if (row < 0 && isFolder(path))
        return addTree(path);
    if (!isValidUtf8(path)) {
        entries_.push_back({{}, {}, {}, row, shownName(path)});
        return;
    }
    entries_.push_back({QString::fromUtf8(path), {}, topOf(path, false), row, {}});
}

void Collector::addTree(const QByteArray& folder)
{
    top_ = topOf(folder, true);
    scan(folder, folder, QByteArray());
}

Collector::Collector(const Options& options, Problem problem) : options_(options), problem_(std::move(problem))
{
    if (!options.inPlace && !options.output.isEmpty())
        outputFolder_ = folderIdentity(QFile::encodeName(options.output));
}

void Collector::scan(const QByteArray& folder, const QByteArray& shown, const QByteArray& below)
{
    std::vector<FolderEntry> entries;
    try {
        entries = readFolder(folder);
    } catch (const ListingFailure& failure) {
        problem_(QStringLiteral("cannot read the folder %1: %2").arg(shownName(shown), systemError(failure.errorNumber())));
        return;
    }
    const Ancestry above(folder);
    QList<QByteArray> files, folders;
    for (const FolderEntry& entry : entries) {
        const QByteArray& name = entry.bytes;
        if ((name.startsWith('.') && !options_.hidden) || excluded(name))
            continue;
        if (entry.isFolder && options_.recurse) {
            // The output folder inside a scanned tree holds this run's outputs (and an earlier
            // run's), not its documents.
            if (!above.leadsBack(entry) && entry.id != outputFolder_)
                folders << name;
        } else if (entry.isFile && matches(name)) {
            files << name; // a dangling link is neither
        }
    }
    std::sort(files.begin(), files.end(), nameOrder);
    std::sort(folders.begin(), folders.end(), nameOrder);

    for (const QByteArray& name : std::as_const(files)) {
        const QByteArray path = joined(shown, name);
        if (!isValidUtf8(path))
            entries_.push_back({{}, {}, {}, -1, shownName(path)});
        else
            entries_.push_back({QString::fromUtf8(path), QString::fromUtf8(below), top_, -1, {}});
    }
    for (const QByteArray& name : std::as_const(folders)) {
        const QByteArray path = joined(shown, name);
        if (!isValidUtf8(path)) {
            entries_.push_back({{}, {}, {}, -1, shownName(path) + QLatin1Char('/')});
            continue;
        }
        scan(joined(folder, name), path, joined(below, name));
    }
}

QList<QByteArray> splitList(const QByteArray& data, bool nulSeparated)
{
    QList<QByteArray> paths;
    for (const QByteArray& piece : data.split(nulSeparated ? '\0' : '\n'))
        if (!piece.isEmpty())
            paths << piece;
    return paths;
}

QByteArray readInput(const QString& path)
{
    QFile file;
    const bool open = path == QLatin1String("-") ? file.open(stdin, QIODevice::ReadOnly)
                                                 : (file.setFileName(path), file.open(QIODevice::ReadOnly));
    if (!open)
        throw Failure(QStringLiteral("cannot read %1: %2").arg(shownName(path), file.errorString()));
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Failure(QStringLiteral("cannot read %1: %2").arg(shownName(path), file.errorString()));
    return data;
}

} // namespace batch
