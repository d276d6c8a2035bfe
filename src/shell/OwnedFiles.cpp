#include "shell/OwnedFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <map>
#include <mutex>
#include <fcntl.h>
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

namespace {

// The records this process holds, by folder: the open, locked record and the number of claims
// (temporary outputs, scratch folders and document locks there).
struct HeldRecord {
    int fd = -1;
    int claims = 0;
};

struct Records {
    std::mutex mutex;
    pid_t of = 0;
    QString id;
    std::map<QString, HeldRecord> held;

    // A child of a fork starts with no records and an id of its own; its copies of the parent's
    // descriptors are closed (the parent's locks stay: they belong to its open files).
    void adopt()
    {
        if (of == ::getpid())
            return;
        for (auto& [folder, record] : held)
            ::close(record.fd);
        held.clear();
        of = ::getpid();
        const quint64 a = QRandomGenerator::system()->generate64(), b = QRandomGenerator::system()->generate64();
        id = QStringLiteral("%1%2").arg(a, 16, 16, QLatin1Char('0')).arg(b, 16, 16, QLatin1Char('0'));
    }
    ~Records()
    {
        if (of != ::getpid())
            return;
        for (auto& [folder, record] : held)
            drop(folder, record);
    }
    void drop(const QString& folder, HeldRecord& record)
    {
        if (record.fd < 0)
            return;
        ::unlink(QFile::encodeName(folder + QLatin1Char('/') + runRecordName(id)).constData());
        ::close(record.fd);
        record.fd = -1;
    }
    // The record made under a name of its own, locked and filled, then linked under its real name:
    // no sweep ever sees it unlocked or empty.
    int make(const QString& folder)
    {
        const QByteArray name = QFile::encodeName(folder + QLatin1Char('/') + runRecordName(id));
        const QByteArray making = name + ".making";
        const int fd = ::open(making.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return -1;
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        const QByteArray text = recordText(id);
        const bool made = ::fcntl(fd, F_OFD_SETLK, &lock) == 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size() &&
                          ::link(making.constData(), name.constData()) == 0;
        ::unlink(making.constData());
        if (!made) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    static QByteArray recordText(const QString& id) { return "halvorine run " + id.toLatin1() + '\n'; }
};

Records& records()
{
    static Records r;
    return r;
}

} // namespace

QString runId()
{
    Records& r = records();
    const std::lock_guard lock(r.mutex);
    r.adopt();
    return r.id;
}

void claimRunFolder(const QString& folder)
{
    Records& r = records();
    const std::lock_guard lock(r.mutex);
    r.adopt();
    HeldRecord& record = r.held[folder];
    if (record.fd < 0)
        record.fd = r.make(folder);
    ++record.claims;
}

void releaseRunFolder(const QString& folder)
{
    Records& r = records();
    const std::lock_guard lock(r.mutex);
    r.adopt();
    // A record goes with the last file of the run in its folder: a folder keeps nothing of a
    // run that left nothing there.
    const auto it = r.held.find(folder);
    if (it == r.held.end() || --it->second.claims > 0)
        return;
    r.drop(it->first, it->second);
    r.held.erase(it);
}

AbandonedRun::AbandonedRun(const QString& record, const QString& id) : record_(record)
{
    const int fd = ::open(QFile::encodeName(record).constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info {};
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const QByteArray expected = Records::recordText(id);
    QByteArray text(expected.size() + 1, '\0');
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        ::read(fd, text.data(), size_t(text.size())) == expected.size() && text.left(expected.size()) == expected &&
        ::fcntl(fd, F_OFD_SETLK, &lock) == 0) {
        fd_ = fd;
        return;
    }
    ::close(fd);
}

AbandonedRun::~AbandonedRun()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void AbandonedRun::remove()
{
    if (fd_ >= 0)
        ::unlink(QFile::encodeName(record_).constData());
}

QString temporaryBeside(const QString& target)
{
    const QFileInfo info(target);
    claimRunFolder(info.absolutePath());
    return info.absolutePath() + QLatin1Char('/') + temporaryName(info.fileName(), runId(), QRandomGenerator::global()->generate64());
}
