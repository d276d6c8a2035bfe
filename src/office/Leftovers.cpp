#include "office/Leftovers.h"
#include "shell/DocumentLock.h"
#include "shell/OwnedFiles.h"
#include "shell/Publish.h"
#include "shell/ReplacedFile.h"
#include "office/Instances.h"
#include "office/OfficeProcess.h"
#include "office/PlainWords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace office {

namespace {


// Whether nothing listens on the socket at path: a connection is refused. Asked of the socket
// itself, not of this network namespace's table, which does not show another namespace's
// listeners (a container's office) though they share the file system.
bool nobodyListens(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    if (size_t(name.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool refused = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno == ECONNREFUSED;
    ::close(fd);
    return refused;
}

// Sockets of our offices that nothing listens on any more (a killed office leaves its own).
void removeDeadOfficeSockets()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The folder is /tmp, often of many other names.
        const QFileInfo pattern(pipeSocketPath(QStringLiteral("halvorine_")));
        const QString folder = pattern.path();
        for (const QString& name : namesBeginningWith(folder, QFile::encodeName(pattern.fileName()), DT_SOCK).value_or(QStringList())) {
            const QString path = folder + QLatin1Char('/') + name;
            if (checkPipeSocket(path) == SocketState::Private && nobodyListens(path))
                QFile::remove(path);
        }
    });
}

// The hidden ".~" names in folder: lock files, temporary outputs, scratch folders; nullopt
// when it cannot be listed.
std::optional<QStringList> hiddenLeftoverNames(const QDir& folder) { return namesBeginningWith(folder.path(), ".~"); }

// Temporary outputs and scratch folders among names in folder whose run is provably over: the
// run's record lies beside them, is ours, and its lock is free. A name alone proves nothing (a
// user's own ".~notes.odt.1-2-abc.tmp" stays), nor does a process number (another PID
// namespace's run is alive with a number that is free here); another user's file always stays.
void removeDeadWritersFiles(const QDir& dir, const QStringList& names)
{
    const QSet<QString> present(names.cbegin(), names.cend());
    QHash<QString, QStringList> filesOfRun;
    for (const QString& name : names) {
        const QString owner = runOfOwnedName(name);
        if (!owner.isEmpty() && present.contains(runRecordName(owner))) {
            filesOfRun[owner] << name;
        } else if (name.startsWith(QLatin1String(".~lock.")) && name.endsWith(QLatin1Char('#'))) {
            // A document's lock taken by a run of ours names the run's record as its profile.
            const std::optional<LockHolder> holder = documentLockHolder(dir.filePath(name.mid(7).chopped(1)));
            const QString run = holder ? runOfLock(*holder, dir.path()) : QString();
            if (!run.isEmpty() && present.contains(runRecordName(run)))
                filesOfRun[run] << name;
        }
    }
    for (auto it = filesOfRun.cbegin(); it != filesOfRun.cend(); ++it) {
        if (it.key() == runId())
            continue;
        AbandonedRun run(dir.filePath(runRecordName(it.key())), it.key());
        if (!run.proven())
            continue;
        for (const QString& name : it.value()) {
            const QString path = dir.filePath(name);
            struct stat info {};
            if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || info.st_uid != ::geteuid())
                continue;
            if (S_ISDIR(info.st_mode) && !runOfScratchFolder(name).isEmpty())
                QDir(path).removeRecursively();
            else if (S_ISREG(info.st_mode) && (!runOfTemporary(name).isEmpty() || name.startsWith(QLatin1String(".~lock."))))
                QFile::remove(path);
        }
        run.remove();
    }
}

} // namespace


void removeLeftoversOfKilledRuns(const QStringList& documents)
{
    endOfficesOfDeadOwners();
    removeDeadOfficeSockets();
    // Each folder is listed once; a document's lock file is looked at only when it is there.
    // Documents of one folder mostly come one after another: the folder is looked up once for
    // them, and their names stay views into the list until a lock file asks for them.
    QHash<QString, QList<QStringView>> folders;
    QList<QStringView>* names = nullptr;
    QStringView namesFolder;
    QStringList relative; // names of documents given relative, kept for their views
    relative.reserve(documents.size());
    for (const QString& document : documents) {
        const qsizetype slash = document.lastIndexOf(QLatin1Char('/'));
        if (slash > 0 && document.startsWith(QLatin1Char('/'))) {
            const QStringView folder = QStringView(document).left(slash);
            if (!names || folder != namesFolder) {
                names = &folders[folder.toString()];
                namesFolder = folder;
            }
            names->append(QStringView(document).mid(slash + 1));
        } else {
            const QFileInfo info(document);
            relative << info.fileName();
            folders[info.absolutePath()].append(relative.constLast());
            names = nullptr;
        }
    }
    for (auto it = folders.cbegin(); it != folders.cend(); ++it) {
        const QDir dir(it.key());
        const std::optional<QStringList> hidden = hiddenLeftoverNames(dir);
        QSet<QString> locks;
        if (hidden)
            for (const QString& name : *hidden)
                if (name.startsWith(QLatin1String(".~lock.")))
                    locks.insert(name);
        // A folder that may be entered but not read: its lock files are asked for by name.
        if (!hidden || !locks.isEmpty())
            for (const QStringView view : it.value())
                if (const QString name = view.toString(), lock = lockFileName(name);
                    hidden ? locks.contains(lock) : QFileInfo::exists(dir.filePath(lock)))
                    removeStaleLockFile(dir.filePath(name), QString());
        if (hidden)
            removeDeadWritersFiles(dir, *hidden);
    }
}

std::optional<QStringList> namesBeginningWith(const QString& folder, const QByteArray& prefix, std::optional<unsigned char> type)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return std::nullopt;
    QStringList names;
    while (const dirent* entry = ::readdir(dir))
        if ((!type || entry->d_type == *type || entry->d_type == DT_UNKNOWN)
            && std::strncmp(entry->d_name, prefix.constData(), size_t(prefix.size())) == 0)
            names << QFile::decodeName(entry->d_name);
    ::closedir(dir);
    return names;
}

QString lockFileName(const QString& documentName) { return QStringLiteral(".~lock.") + documentName + QLatin1Char('#'); }

QString lockFileOf(const QString& document)
{
    const QFileInfo info(document);
    return info.absolutePath() + QLatin1Char('/') + lockFileName(info.fileName());
}

namespace {

// A lock file of this user: another user's is never removed, whatever it names.
bool ownLockFile(const QString& lock)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(lock).constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

// The profile of the office that wrote a document's lock file; empty without one.
QString lockOwnerProfile(const QString& lock)
{
    QFile file(lock);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // "name,user,host,date,profile URL;"
    const QString text = QString::fromUtf8(file.read(8192));
    const QString url = text.section(QLatin1Char(','), 4).section(QLatin1Char(';'), 0, 0).trimmed();
    return QDir::cleanPath(QUrl(url).toLocalFile());
}

} // namespace

void removeStaleLockFile(const QString& document, const QString& ownProfile)
{
    const QString lock = lockFileOf(document);
    if (!ownLockFile(lock))
        return;
    // An office on another host (or in a container of its own name) is never proven gone here.
    const std::optional<LockHolder> holder = documentLockHolder(document);
    if (!holder || holder->host != QSysInfo::machineHostName())
        return;
    const QString profile = lockOwnerProfile(lock);
    const int slot = slotOfProfile(profile);
    if (profile.isEmpty() || slot < 0)
        return;
    if (ownProfile.isEmpty() || profile != QDir::cleanPath(ownProfile)) {
        // Its office may live only while the profile keeps the name of that start.
        if (QFileInfo(profile).isDir()) {
            QLockFile owner(InstanceSlots::lockPath(slot));
            owner.setStaleLockTime(0);
            if (!owner.tryLock(0))
                return;
        }
    }
    QFile::remove(lock);
}

void removeOurLockFile(const QString& document, const QString& profileRoot, const QString& keepProfile)
{
    const QString lock = lockFileOf(document);
    if (!ownLockFile(lock))
        return;
    const QString profile = lockOwnerProfile(lock);
    if (profile.isEmpty() || (!profile.startsWith(profileRoot + QLatin1Char('/')) && slotOfProfile(profile) < 0))
        return;
    if (!keepProfile.isEmpty() && QDir::cleanPath(profile) == QDir::cleanPath(keepProfile))
        return;
    QFile::remove(lock);
}

QString makeScratchFolder(const QString& output)
{
    const QString parent = QFileInfo(output).absolutePath();
    claimRunFolder(parent);
    const QString folder = parent + QLatin1Char('/') + scratchFolderName(runId(), QRandomGenerator::system()->generate64());
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) {
        const int error = errno;
        releaseRunFolder(parent);
        throw failureOf(QStringLiteral("Cannot store %1").arg(output), reasonOfErrno(error),
                        QString::fromLocal8Bit(std::strerror(error)), false);
    }
    return folder;
}

void removeScratchFolder(const QString& folder)
{
    // Removed once: its claim on the run's record goes with it.
    const QFileInfo info(folder);
    if (!runOfScratchFolder(info.fileName()).isEmpty() && info.isDir() && QDir(folder).removeRecursively())
        releaseRunFolder(info.absolutePath());
}

QString scratchDocument(const QString& folder) { return folder + QStringLiteral("/stored.odt"); }

void verifyWholePackage(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw failureOf(QStringLiteral("The stored document cannot be read back"), reasonOfErrno(ENOENT),
                        file.errorString(), false);
    const qint64 size = file.size();
    const QByteArray head = file.read(4);
    // The end-of-directory record closes a whole package, within its last 64 KiB and 22 bytes.
    const qint64 tail = std::min<qint64>(size, 65557);
    file.seek(size - tail);
    const QByteArray end = file.read(tail);
    if (head != QByteArrayLiteral("PK\x03\x04") || end.lastIndexOf(QByteArrayLiteral("PK\x05\x06")) < 0)
        throw OfficeFailure(QStringLiteral("The stored document is incomplete (%1 bytes)").arg(size),
                            QStringLiteral("no whole ZIP package in %1").arg(path));
}

namespace {

mode_t ourUmask()
{
    // Read without changing it: other threads may be creating files.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Umask:"))
                return mode_t(line.mid(6).trimmed().toUInt(nullptr, 8));
    return 022;
}

[[noreturn]] void failWrite(const QString& target, int error)
{
    const Reason reason = error == EEXIST ? Reason::OutputExists : reasonOfErrno(error);
    throw failureOf(QStringLiteral("Cannot store %1").arg(target),
                    reason == Reason::Other ? Reason::Other : reason, QString::fromLocal8Bit(std::strerror(error)), false);
}

} // namespace

void commitOutput(const QString& temporary, const QString& output, bool replace)
{
    // A link's document is replaced, not the link; a file with several names is not replaced.
    const QString target = replacedFile(output);
    const QByteArray from = QFile::encodeName(temporary);
    const QByteArray to = QFile::encodeName(target);
    // The office writes under its own umask; a replaced file keeps its mode, a new one gets
    // the mode the user's files get.
    struct stat existing {};
    ::chmod(from.constData(), ::stat(to.constData(), &existing) == 0 ? (existing.st_mode & 07777) : (0666 & ~ourUmask()));
    const int fd = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        failWrite(target, errno);
    // A full disk may show itself only now, when the data reaches it.
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        failWrite(target, error);
    }
    ::close(fd);
    if (replace ? ::rename(from.constData(), to.constData()) != 0 : !publishWithoutReplacing(from, to))
        failWrite(target, errno);
    const int folder = ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

} // namespace office
