#include "shell/Outputs.h"
#include "shell/Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

bool FolderExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && info.isDir();
}

QString FileNameFromPath(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString outputPathFor(const QString& source, const QString& folder)
{
    QString name = FileNameFromPath(source);
    // Only a dot inside the file name starts its extension; a leading dot names a hidden file.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    QString path = folder + QLatin1Char('/') + name + QLatin1String(".odt");
    // A folder that ends with its separator would give a doubled one.
    path.replace(QLatin1String("//"), QLatin1String("/"));
    return path;
}

QString OutputGuard::identity(const QString& path)
{
    const QFileInfo file(path);
    if (file.exists())
        return file.canonicalFilePath();
    const QFileInfo folder(file.absolutePath());
    if (folder.exists())
        return folder.canonicalFilePath() + QLatin1Char('/') + file.fileName();
    return QDir::cleanPath(file.absoluteFilePath());
}

namespace {

// A folder's names, each with whether it may be a link; empty when it cannot be listed whole
// (it may be entered but not read, or the listing broke off: that tells nothing of the rest).
QHash<QByteArray, bool> listing(const QString& path)
{
    QHash<QByteArray, bool> names;
    DIR* dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir)
        return names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        names.insert(QByteArray(entry->d_name), entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN);
    }
    if (errno != 0)
        names.clear();
    ::closedir(dir);
    return names;
}

} // namespace

OutputGuard::Folder& OutputGuard::folder(QStringView path) const
{
    // The names of a run mostly come folder by folder: the last folder is found without a key.
    if (!lastFolder_ || path != lastFolderPath_) {
        const QString key = path.toString();
        auto known = folders_.find(key);
        if (known == folders_.end()) {
            Folder f;
            const QFileInfo info(key);
            if (info.exists()) {
                f.identity = info.canonicalFilePath();
                // A listing costs about what an eighth of its names asked one by one cost: a folder
                // of a block or less is listed from its second name on, a larger one once the names
                // asked there are worth it (its size tells roughly how many it holds, 16 to 40 bytes
                // each), so that a few documents from a folder of many thousands list nothing.
                f.listAfter = std::max<qint64>(2, (info.size() - 4096) / 256);
            }
            known = folders_.insert(key, std::move(f));
        }
        // Valid until the next insertion, which sets it again.
        lastFolder_ = &*known;
        lastFolderPath_ = key;
    }
    Folder& f = *lastFolder_;
    // One listing tells for all the documents in a folder which names are there and which may
    // be links; a folder that is not listed is asked name by name.
    if (++f.asked == f.listAfter && !f.identity.isEmpty())
        f.names = listing(lastFolderPath_);
    return f;
}

QString OutputGuard::identityOf(const QString& path) const
{
    const auto found = known_.constFind(path);
    if (found != known_.cend())
        return *found;
    // A name that is no link is its folder's identity and the name: the folder's walk of
    // links is made once for all the documents in it.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QStringView name = QStringView(path).mid(slash + 1), folderPath = QStringView(path).left(slash);
    if (slash > 0 && !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")) {
        const Folder& in = folder(folderPath);
        bool plain = false;
        if (!in.identity.isEmpty()) {
            const auto listed = in.names.constFind(name.toLocal8Bit());
            if (!in.names.isEmpty() && (listed == in.names.cend() || !*listed)) {
                plain = true;
            } else {
                struct stat info {};
                const int status = ::lstat(QFile::encodeName(path).constData(), &info);
                plain = (status == 0 && !S_ISLNK(info.st_mode)) || (status != 0 && errno == ENOENT);
            }
        }
        if (plain) {
            // A path in a folder that is its own identity already is its identity.
            const QStringView folderIdentity = in.identity == QLatin1String("/") ? QStringView() : QStringView(in.identity);
            if (folderPath == folderIdentity)
                return *known_.insert(path, path);
            QString identity;
            identity.reserve(folderIdentity.size() + 1 + name.size());
            identity.append(folderIdentity).append(QLatin1Char('/')).append(name);
            return *known_.insert(path, identity);
        }
        // Nothing is in a folder that is not there: the name is its clean absolute path, as
        // identity() finds it, without asking for the name and the folder again.
        if (in.identity.isEmpty())
            return *known_.insert(path, QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    }
    return *known_.insert(path, identity(path));
}

void OutputGuard::addSource(const QString& path) { sources_.insert(identityOf(path)); }

void OutputGuard::check(const QString& source, const QString& output) const
{
    if (output.isEmpty())
        throw Failure(QStringLiteral("The document is not stored: its output path could not be built."));
    const QString target = identityOf(output);
    if (target == identityOf(source))
        return; // a document stored over itself
    if (sources_.contains(target))
        throw Failure(QStringLiteral("The document \"%1\" is not stored: \"%2\" is another document of this "
                                     "list, which it would replace.")
                          .arg(source, output));
    if (written_.contains(target))
        throw Failure(QStringLiteral("The document \"%1\" is not stored: an earlier document of this run was "
                                     "stored as \"%2\", which it would replace.")
                          .arg(source, output));
}

void OutputGuard::wrote(const QString& output) { written_.insert(identityOf(output)); }
