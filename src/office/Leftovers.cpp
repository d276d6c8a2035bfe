#include "office/Leftovers.h"
#include "shell/ReplacedFile.h"
#include "office/Instances.h"
#include "office/PlainWords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QRandomGenerator>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace office {

QString lockFileOf(const QString& document)
{
    const QFileInfo info(document);
    return info.absolutePath() + QStringLiteral("/.~lock.") + info.fileName() + QLatin1Char('#');
}

namespace {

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
    const QString profile = lockOwnerProfile(lock);
    if (profile.isEmpty() || !profile.startsWith(officeFolder() + QLatin1Char('/')))
        return;
    if (profile == QDir::cleanPath(ownProfile)) {
        QFile::remove(lock);
        return;
    }
    static const QRegularExpression slot(QStringLiteral("/office-profile-(\\d+)$"));
    const QRegularExpressionMatch m = slot.match(profile);
    if (!m.hasMatch())
        return;
    QLockFile owner(InstanceSlots::lockPath(m.captured(1).toInt()));
    owner.setStaleLockTime(0);
    if (owner.tryLock(0))
        QFile::remove(lock);
}

void removeOurLockFile(const QString& document, const QString& profileRoot, const QString& keepProfile)
{
    const QString lock = lockFileOf(document);
    const QString profile = lockOwnerProfile(lock);
    if (profile.isEmpty() || !profile.startsWith(profileRoot + QLatin1Char('/')))
        return;
    if (!keepProfile.isEmpty() && QDir::cleanPath(profile) == QDir::cleanPath(keepProfile))
        return;
    QFile::remove(lock);
}

QString makeScratchFolder(const QString& output)
{
    const QString folder = QFileInfo(output).absolutePath()
        + QStringLiteral("/.~halvorine-%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) {
        const int error = errno;
        throw failureOf(QStringLiteral("Cannot store %1").arg(output), reasonOfErrno(error),
                        QString::fromLocal8Bit(std::strerror(error)), false);
    }
    return folder;
}

void removeScratchFolder(const QString& folder)
{
    if (QFileInfo(folder).fileName().startsWith(QLatin1String(".~halvorine-")))
        QDir(folder).removeRecursively();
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
    const Reason reason = reasonOfErrno(error);
    throw failureOf(QStringLiteral("Cannot store %1").arg(target),
                    reason == Reason::Other ? Reason::Other : reason, QString::fromLocal8Bit(std::strerror(error)), false);
}

} // namespace

void commitOutput(const QString& temporary, const QString& output)
{
    // A link's document is replaced, not the link; a file with several names is not replaced.
    const QString target = replacedFile(output);
    const QByteArray from = QFile::encodeName(temporary);
    const QByteArray to = QFile::encodeName(target);
    // The office writes with a private umask; a replaced file keeps its mode, a new one gets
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
    if (::rename(from.constData(), to.constData()) != 0)
        failWrite(target, errno);
    const int folder = ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

} // namespace office
