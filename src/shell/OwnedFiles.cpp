#include "shell/OwnedFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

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

QString ownerMark()
{
    // Made again in a child of a fork, which is another process.
    static std::mutex mutex;
    static pid_t markOf = 0;
    static QString mark;
    const std::lock_guard lock(mutex);
    if (markOf != ::getpid()) {
        markOf = ::getpid();
        mark = QStringLiteral("%1-%2").arg(markOf).arg(processStartTime(markOf));
    }
    return mark;
}

bool ownerGone(const QString& pid, const QString& startTime)
{
    return processStartTime(pid_t(pid.toInt())) != startTime.toULongLong();
}

QString temporaryBeside(const QString& target)
{
    const QFileInfo info(target);
    // Short enough for any name (a character may take four bytes, and libzip adds its own suffix).
    return info.absolutePath() + QStringLiteral("/.~") + info.fileName().left(40) + QLatin1Char('.') + ownerMark()
        + QLatin1Char('-') + QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral(".tmp");
}
