#include "office/Instances.h"
#include "office/Leftovers.h"
#include "office/OfficeProcess.h"
#include "shell/Product.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace office {

namespace {

QString productFolder(QStandardPaths::StandardLocation location)
{
    return QStringLiteral("%1/%2/%3").arg(QStandardPaths::writableLocation(location), product::Vendor, product::Name);
}

// A folder of ours that nobody else may enter, whatever the umask. The folders made on the way
// to it are private too: another user who could write in one of them could swap the profile.
void makePrivateFolder(const QString& path)
{
    QStringList missing;
    for (QString folder = QDir::cleanPath(path); !folder.isEmpty() && !QFileInfo::exists(folder);) {
        missing.prepend(folder);
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            break;
        folder = parent;
    }
    for (const QString& folder : missing)
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
    // Only a folder of ours that nobody else could write is made private: one that others could
    // write may hold what they planted, and the office's start refuses it (privateProfileProblem).
    struct stat info {};
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
        && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        ::chmod(name.constData(), 0700);
}

// Why the folder or file at path is not this user's alone; empty when it is.
QString notPrivate(const QString& path, const struct stat& info)
{
    if (info.st_uid != ::geteuid())
        return QStringLiteral("%1 belongs to another user (user id %2)").arg(path).arg(info.st_uid);
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("%1 is a symbolic link").arg(path);
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("%1 can be written by other users (mode %2)")
            .arg(path)
            .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return {};
}

QString profileName(int instance) { return QStringLiteral("office-profile-%1").arg(instance); }

// "office-profile-N" and "office-profile-N.<start name>".
const QRegularExpression& profilePattern()
{
    static const QRegularExpression pattern(QStringLiteral("^office-profile-(\\d+)(?:\\.([0-9a-f]{32}))?$"));
    return pattern;
}

// The folders of a slot's profile in a folder of ours (one, unless a rename was cut short).
QStringList profileFoldersIn(const QString& folder, int instance)
{
    QStringList found;
    const QDir dir(folder);
    const QStringList names =
        dir.entryList({profileName(instance) + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Time);
    for (const QString& name : names) {
        const QRegularExpressionMatch m = profilePattern().match(name);
        if (m.hasMatch() && m.captured(1).toInt() == instance)
            found << dir.filePath(name);
    }
    return found;
}

QString newStartName()
{
    // Tests name the start, to stand where an office of ours will listen.
    const QString forced = qEnvironmentVariable("HALVORINE_TEST_START_NAME");
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
    if (hex.match(forced).hasMatch())
        return forced;
    quint64 bits[2];
    QRandomGenerator::system()->fillRange(bits);
    return QStringLiteral("%1%2").arg(bits[0], 16, 16, QLatin1Char('0')).arg(bits[1], 16, 16, QLatin1Char('0'));
}

} // namespace

QString officeFolder()
{
    const QString folder = productFolder(QStandardPaths::GenericCacheLocation);
    makePrivateFolder(folder);
    return folder;
}

QString privateProfileProblem(const QString& profile)
{
    // From the vendor's folder below the cache folder down to the profile, then all it holds.
    const QString top = QFileInfo(productFolder(QStandardPaths::GenericCacheLocation)).absolutePath();
    const QString clean = QDir::cleanPath(profile);
    QStringList chain;
    for (QString folder = clean; folder.startsWith(top) && folder.size() >= top.size();
         folder = QFileInfo(folder).absolutePath()) {
        chain.prepend(folder);
        if (folder == top)
            break;
    }
    if (chain.isEmpty() || chain.front() != top)
        chain = QStringList{clean};
    for (const QString& folder : chain) {
        struct stat info {};
        if (::lstat(QFile::encodeName(folder).constData(), &info) != 0)
            return QStringLiteral("%1 cannot be examined: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        if (const QString why = notPrivate(folder, info); !why.isEmpty())
            return why;
        if (!S_ISDIR(info.st_mode))
            return QStringLiteral("%1 is not a folder").arg(folder);
    }
    // What the profile holds: another user's file there would be their settings in our office.
    QStringList pending{clean};
    while (!pending.isEmpty()) {
        const QString folder = pending.takeLast();
        DIR* dir = ::opendir(QFile::encodeName(folder).constData());
        if (!dir)
            return QStringLiteral("%1 cannot be read: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        QString why;
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            const QString path = folder + QLatin1Char('/') + QFile::decodeName(entry->d_name);
            struct stat info {};
            if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // gone meanwhile
            // The office makes no links in its profile; a file or folder others may write is theirs too.
            why = notPrivate(path, info);
            if (!why.isEmpty())
                break;
            if (S_ISDIR(info.st_mode))
                pending << path;
        }
        ::closedir(dir);
        if (!why.isEmpty())
            return why;
    }
    return {};
}

QString officeProfileFolder(int instance) { return officeFolder() + QLatin1Char('/') + profileName(instance); }

QString profileForStart(int instance)
{
    const QString base = officeProfileFolder(instance);
    const QString started = base + QLatin1Char('.') + newStartName();
    QStringList existing = profileFoldersIn(officeFolder(), instance);
    // The newest is the one in use; an older one is what a cut-short rename left.
    while (existing.size() > 1)
        QDir(existing.takeLast()).removeRecursively();
    if (!existing.isEmpty() && existing.front() != started
        && ::rename(QFile::encodeName(existing.front()).constData(), QFile::encodeName(started).constData()) != 0)
        QDir(existing.front()).removeRecursively();
    makePrivateFolder(started);
    // Its age tells when it was last used.
    ::utimensat(AT_FDCWD, QFile::encodeName(started).constData(), nullptr, 0);
    return started;
}

int slotOfProfile(const QString& path, QString* startName)
{
    const QFileInfo info(QDir::cleanPath(path));
    const QString folder = officeFolder();
    if (info.absolutePath() != folder && info.absolutePath() != QFileInfo(folder).canonicalFilePath())
        return -1;
    const QRegularExpressionMatch m = profilePattern().match(info.fileName());
    if (!m.hasMatch())
        return -1;
    if (startName)
        *startName = m.captured(2);
    return m.captured(1).toInt();
}

void removeProfile(int instance)
{
    for (const QString& folder : profileFoldersIn(officeFolder(), instance))
        QDir(folder).removeRecursively();
}

QString officeProfileUrl(const QString& profile)
{
    // The office turns the path into its real one, then encodes every byte outside this set.
    static const QByteArray kept = QByteArrayLiteral("!$&'()*+,-./:=@_~");
    const QString real = QFileInfo(profile).canonicalFilePath();
    QByteArray url = "file://";
    for (const char c : QFile::encodeName(real.isEmpty() ? QDir::cleanPath(profile) : real)) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 128 && std::isalnum(u)) || kept.contains(c))
            url += c;
        else
            url += '%' + QByteArray::number(u, 16).rightJustified(2, '0').toUpper();
    }
    return QString::fromLatin1(url);
}

QString singleInstanceSocketPath(const QString& profile)
{
    const QString url = officeProfileUrl(profile);
    QByteArray utf16;
    for (const QChar c : url) {
        utf16 += char(c.unicode() & 0xff);
        utf16 += char(c.unicode() >> 8);
    }
    // Each byte in hexadecimal without its leading zero, as the office writes it.
    QString name = QStringLiteral("SingleOfficeIPC_");
    for (const char byte : QCryptographicHash::hash(utf16, QCryptographicHash::Md5))
        name += QString::number(static_cast<unsigned char>(byte), 16);
    return pipeSocketPath(name);
}

QString InstanceSlots::lockPath(int instance) { return officeProfileFolder(instance) + QStringLiteral(".lock"); }

bool InstanceSlots::acquire(int count)
{
    removeStaleProfiles();
    for (int instance = 0; instance < Count && int(instances_.size()) < count; ++instance) {
        auto lock = std::make_unique<QLockFile>(lockPath(instance));
        // A lock whose process is gone is taken over; one that lives is never considered stale.
        lock->setStaleLockTime(0);
        if (!lock->tryLock(0))
            continue;
        endRecordedOffice(instance);
        locks_.push_back(std::move(lock));
        instances_.push_back(instance);
    }
    return int(instances_.size()) >= count;
}

QString recordPath(int instance) { return officeProfileFolder(instance) + QStringLiteral(".office"); }

void writeRecord(int instance, const OfficeRecord& record)
{
    QSaveFile file(recordPath(instance));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QStringLiteral("%1 %2\n%3\n%4\n%5\n")
                   .arg(record.group)
                   .arg(record.startTime)
                   .arg(record.pipe, record.writing, record.profile)
                   .toUtf8());
    file.commit();
}

OfficeRecord readRecord(int instance)
{
    QFile file(recordPath(instance));
    OfficeRecord record;
    if (!file.open(QIODevice::ReadOnly))
        return record;
    const QList<QByteArray> lines = file.readAll().split('\n');
    const QList<QByteArray> head = lines.value(0).split(' ');
    record.group = pid_t(head.value(0).toInt());
    record.startTime = head.value(1).toULongLong();
    record.pipe = QString::fromUtf8(lines.value(1));
    record.writing = QString::fromUtf8(lines.value(2));
    record.profile = QString::fromUtf8(lines.value(3));
    return record;
}

void removeRecord(int instance) { QFile::remove(recordPath(instance)); }


void endRecordedOffice(int instance)
{
    const OfficeRecord record = readRecord(instance);
    if (record.group > 0 && record.startTime != 0 && processStartTime(record.group) == record.startTime)
        ::killpg(record.group, SIGKILL);
    if (!record.writing.isEmpty())
        removeScratchFolder(record.writing);
    // Its sockets stay in the shared temporary folder; only ours are removed.
    QStringList sockets;
    if (!record.pipe.isEmpty())
        sockets << pipeSocketPath(record.pipe);
    if (slotOfProfile(record.profile) == instance)
        sockets << singleInstanceSocketPath(record.profile);
    for (const QString& socket : sockets)
        if (checkPipeSocket(socket) == SocketState::Private)
            QFile::remove(socket);
    removeRecord(instance);
}

void endOfficesOfDeadOwners()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // A user who never started an office of ours has no such folder, and gets none.
        if (!QFileInfo::exists(productFolder(QStandardPaths::GenericCacheLocation)))
            return;
        // The records' names are read as bytes: this runs before every batch, and a regular
        // expression's first use costs more than the folder's few names.
        const QString prefix = QStringLiteral("office-profile-"), suffix = QStringLiteral(".office");
        for (const QString& name : namesBeginningWith(officeFolder(), prefix.toLatin1(), DT_REG).value_or(QStringList())) {
            if (!name.endsWith(suffix))
                continue;
            const QStringView digits = QStringView(name).sliced(prefix.size(), name.size() - prefix.size() - suffix.size());
            bool number = false;
            const int instance = digits.toInt(&number);
            // Digits alone, as the records are named (no sign, no space).
            if (!number || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
                continue;
            // An office that still runs is left to whoever takes its slot next.
            const OfficeRecord record = readRecord(instance);
            if (record.group > 0 && processStartTime(record.group) == record.startTime)
                continue;
            QLockFile lock(InstanceSlots::lockPath(instance));
            lock.setStaleLockTime(0);
            if (lock.tryLock(0))
                endRecordedOffice(instance);
        }
    });
}

void removeStaleProfiles()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const QDateTime dayAgo = QDateTime::currentDateTimeUtc().addDays(-1);
        for (const QString& folder : {officeFolder(), productFolder(QStandardPaths::GenericDataLocation)}) {
            const QDir dir(folder);
            for (const QFileInfo& entry : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
                const QRegularExpressionMatch m = profilePattern().match(entry.fileName());
                if (!m.hasMatch() || entry.lastModified().toUTC() > dayAgo)
                    continue;
                const QString base = dir.filePath(profileName(m.captured(1).toInt()));
                QLockFile lock(base + QStringLiteral(".lock"));
                lock.setStaleLockTime(0);
                if (!lock.tryLock(0))
                    continue;
                QDir(entry.filePath()).removeRecursively();
                QFile::remove(base + QStringLiteral(".office"));
            }
        }
    });
}

} // namespace office
