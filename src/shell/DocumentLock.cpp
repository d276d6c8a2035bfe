#include "shell/DocumentLock.h"
#include "shell/OwnedFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QRegularExpression>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The account's name; its number when it has none (a container's user, say).
QString accountName()
{
    if (const passwd* account = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(account->pw_name);
    return QString::number(::geteuid());
}

// The lock file's fields; a comma inside a field is escaped with a backslash, as the office does.
QStringList lockFields(const QByteArray& text)
{
    QStringList fields{QString()};
    const QString s = QString::fromUtf8(text);
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == QLatin1Char('\\') && i + 1 < s.size()) {
            fields.last() += s[++i];
        } else if (c == QLatin1Char(',')) {
            fields << QString();
        } else if (c == QLatin1Char(';')) {
            break;
        } else {
            fields.last() += c;
        }
    }
    return fields;
}

QString escaped(QString field)
{
    return field.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char(','), QStringLiteral("\\,"))
        .replace(QLatin1Char(';'), QStringLiteral("\\;"));
}

} // namespace

QString LockHolder::text() const
{
    QString who = name.isEmpty() ? user : name;
    if (who.isEmpty())
        who = QStringLiteral("an unknown holder");
    if (!user.isEmpty() || !host.isEmpty())
        who += QStringLiteral(" (%1@%2)").arg(user, host);
    return since.isEmpty() ? who : who + QStringLiteral(" since ") + since;
}

QString documentLockPath(const QString& document)
{
    const QFileInfo info(document);
    return info.absolutePath() + QStringLiteral("/.~lock.") + info.fileName() + QLatin1Char('#');
}

std::optional<LockHolder> documentLockHolder(const QString& document)
{
    const QByteArray path = QFile::encodeName(documentLockPath(document));
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return std::nullopt;
    LockHolder holder;
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // A lock released between the look and the open is no holder at all: one taking the lock
    // tries again instead of telling of an unknown holder.
    if (fd < 0 && errno == ENOENT)
        return std::nullopt;
    if (fd < 0)
        return holder;
    QByteArray text(4096, '\0');
    const ssize_t n = S_ISREG(info.st_mode) ? ::read(fd, text.data(), size_t(text.size())) : -1;
    ::close(fd);
    const QStringList fields = lockFields(text.left(qsizetype(std::max<ssize_t>(n, 0))));
    if (fields.size() >= 5) {
        holder.name = fields[0].trimmed();
        holder.user = fields[1].trimmed();
        holder.host = fields[2].trimmed();
        holder.since = fields[3].trimmed();
        holder.profile = fields[4].trimmed();
    }
    return holder;
}

QString runOfLock(const LockHolder& holder, const QString& folder)
{
    static const QRegularExpression record(QStringLiteral("^\\.~halvorine-([0-9a-f]{32})\\.run$"));
    const QUrl url(holder.profile);
    if (!url.isLocalFile())
        return {};
    const QFileInfo named(url.toLocalFile());
    const QRegularExpressionMatch m = record.match(named.fileName());
    return m.hasMatch() && QDir::cleanPath(named.absolutePath()) == QDir::cleanPath(folder) ? m.captured(1) : QString();
}

std::optional<LockHolder> DocumentLock::take()
{
    const QString folder = QFileInfo(document_).absolutePath();
    const QString path = documentLockPath(document_);
    const QByteArray name = QFile::encodeName(path);
    claimRunFolder(folder);
    claimed_ = true;
    const QString since = QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    const QByteArray text = (QStringLiteral("halvorine-batch,") + escaped(accountName()) + QLatin1Char(',')
                             + escaped(QSysInfo::machineHostName()) + QLatin1Char(',') + since + QLatin1Char(',')
                             + QUrl::fromLocalFile(folder + QLatin1Char('/') + runRecordName(runId())).toString(QUrl::FullyEncoded)
                             + QLatin1Char(';')).toUtf8();
    // Written whole under a temporary name, then linked under the lock's name (which a link never
    // takes from another holder): nobody ever reads it half written.
    const QString temporary = temporaryBeside(path);
    const QByteArray making = QFile::encodeName(temporary);
    const int fd = ::open(making.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    const bool written = fd >= 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size();
    const auto done = [&](bool held) {
        ::unlink(making.constData());
        releaseRunFolder(folder);
        if (held)
            fd_ = fd, path_ = path;
        else if (fd >= 0)
            ::close(fd);
    };
    if (!written) {
        done(false);
        return std::nullopt;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::link(making.constData(), name.constData()) == 0) {
            done(true);
            return std::nullopt;
        }
        if (errno != EEXIST) {
            done(false);
            return std::nullopt;
        }
        std::optional<LockHolder> holder = documentLockHolder(document_);
        if (!holder)
            continue; // gone meanwhile
        // Left by a run of ours that is over: taken over (the file is this user's, the run's
        // record is ours and its lock free).
        const QString run = runOfLock(*holder, folder);
        struct stat info {};
        if (attempt == 0 && !run.isEmpty() && run != runId() && ::lstat(name.constData(), &info) == 0 &&
            S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
            AbandonedRun over(folder + QLatin1Char('/') + runRecordName(run), run);
            if (over.proven()) {
                ::unlink(name.constData());
                continue;
            }
        }
        done(false);
        return holder;
    }
    done(false);
    return LockHolder{};
}

DocumentLock::~DocumentLock()
{
    if (fd_ >= 0) {
        // Removed only while it is still the file made here.
        const QByteArray name = QFile::encodeName(path_);
        struct stat mine {}, there {};
        if (::fstat(fd_, &mine) == 0 && ::lstat(name.constData(), &there) == 0 && mine.st_dev == there.st_dev &&
            mine.st_ino == there.st_ino)
            ::unlink(name.constData());
        ::close(fd_);
    }
    if (claimed_)
        releaseRunFolder(QFileInfo(document_).absolutePath());
}
