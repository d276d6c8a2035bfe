#include "office/Instances.h"
#include "office/Leftovers.h"
#include "shell/Product.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <csignal>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace office {

namespace {

QString productFolder(QStandardPaths::StandardLocation location)
{
    return QStringLiteral("%1/%2/%3").arg(QStandardPaths::writableLocation(location), product::Vendor, product::Name);
}

// A folder of ours that nobody else may enter, whatever the umask.
void makePrivateFolder(const QString& path)
{
    QDir().mkpath(path);
    ::chmod(QFile::encodeName(path).constData(), 0700);
}

QString profileName(int instance) { return QStringLiteral("office-profile-%1").arg(instance); }

} // namespace

QString officeFolder()
{
    const QString folder = productFolder(QStandardPaths::GenericCacheLocation);
    makePrivateFolder(folder);
    return folder;
}

QString officeProfileFolder(int instance) { return officeFolder() + QLatin1Char('/') + profileName(instance); }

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
    file.write(QStringLiteral("%1 %2\n%3\n%4\n")
                   .arg(record.group)
                   .arg(record.startTime)
                   .arg(record.pipe, record.writing)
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
    return record;
}

void removeRecord(int instance) { QFile::remove(recordPath(instance)); }

quint64 processStartTime(pid_t pid)
{
    if (pid <= 0)
        return 0;
    const QByteArray proc = QByteArray("/proc/") + QByteArray::number(pid);
    struct stat info {};
    if (::stat(proc.constData(), &info) != 0 || info.st_uid != ::getuid())
        return 0;
    QFile stat(QString::fromLatin1(proc + "/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // "pid (comm) state ppid ...": the start time is the 22nd field, the 20th after the name.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 19 ? fields[19].toULongLong() : 0;
}

void endRecordedOffice(int instance)
{
    const OfficeRecord record = readRecord(instance);
    if (record.group > 0 && record.startTime != 0 && processStartTime(record.group) == record.startTime)
        ::killpg(record.group, SIGKILL);
    if (!record.writing.isEmpty())
        removeScratchFolder(record.writing);
    removeRecord(instance);
}

void removeStaleProfiles()
{
    static std::once_flag once;
    std::call_once(once, [] {
        static const QRegularExpression name(QStringLiteral("^office-profile-(\\d+)$"));
        const QDateTime dayAgo = QDateTime::currentDateTimeUtc().addDays(-1);
        for (const QString& folder : {officeFolder(), productFolder(QStandardPaths::GenericDataLocation)}) {
            const QDir dir(folder);
            for (const QFileInfo& entry : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
                if (!name.match(entry.fileName()).hasMatch() || entry.lastModified().toUTC() > dayAgo)
                    continue;
                QLockFile lock(entry.filePath() + QStringLiteral(".lock"));
                lock.setStaleLockTime(0);
                if (!lock.tryLock(0))
                    continue;
                QDir(entry.filePath()).removeRecursively();
                QFile::remove(entry.filePath() + QStringLiteral(".office"));
            }
        }
    });
}

} // namespace office
