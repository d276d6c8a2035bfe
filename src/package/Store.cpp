#include "package/Store.h"
#include "package/Splice.h"
#include "shell/ChangingInPlace.h"
#include "shell/Publish.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace package {

namespace {

// The mode for a file created under the user's umask, read without changing it (umask() would
// race with other threads creating files).
mode_t newFileMode()
{
    mode_t mask = 022;
    // One read of the small file, without the checks a QFile makes on each of its reads.
    char text[4096];
    ssize_t size = -1;
    if (const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC); fd >= 0) {
        do
            size = ::read(fd, text, sizeof text);
        while (size < 0 && errno == EINTR);
        ::close(fd);
    }
    const QByteArray status = QByteArray::fromRawData(text, qsizetype(std::max<ssize_t>(size, 0)));
    if (const qsizetype at = status.indexOf("\nUmask:"); at >= 0) {
        const qsizetype end = status.indexOf('\n', at + 1);
        bool ok = false;
        const uint value = status.mid(at + 7, end < 0 ? -1 : end - at - 7).trimmed().toUInt(&ok, 8);
        if (ok)
            mask = mode_t(value);
    }
    return 0666 & ~mask;
}

// The source a large package is spliced from: its file, which must still be the one examined.
int openUnchanged(const QString& path, const struct stat& then)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    struct stat now {};
    if (fd >= 0 && ::fstat(fd, &now) == 0 && sameFileState(now, then))
        return fd;
    if (fd >= 0)
        ::close(fd);
    notStored(QStringLiteral("the document changed while it was read"));
}

} // namespace

[[noreturn]] void notStored(const QString& why)
{
    throw Error(Refusal::NotStored, QStringLiteral("The document could not be stored: %1.").arg(why));
}

// The package spliced in memory (file empty: returned) or into file (created there).
QByteArray build(Source& src, const std::vector<Planned>& plan, const QString& source, const QString& file)
{
    if (file.isEmpty())
        return splice::spliced(src.layout, src.bytes, parts(plan));
    const int in = openUnchanged(source, src.status);
    const int out = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        notStored(QString::fromLocal8Bit(std::strerror(error)));
    }
    const auto closeBoth = [&] {
        const bool closed = ::close(out) == 0;
        ::close(in);
        return closed;
    };
    try {
        splice::splicedToFile(src.layout, in, parts(plan), out);
    } catch (...) {
        closeBoth();
        throw;
    }
    if (!closeBoth())
        notStored(QString::fromLocal8Bit(std::strerror(errno)));
    return {};
}

// The document under a new name (written unless it is there already), with the given mode or,
// without one, the mode the user's umask gives a new file; on disk before this returns when
// sync is asked for.
void writeFile(const QByteArray& data, bool written, const QString& path, std::optional<mode_t> mode,
               bool sync)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          written ? O_RDONLY | O_CLOEXEC : O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode ? 0600 : 0666);
    if (fd < 0)
        notStored(QString::fromLocal8Bit(std::strerror(errno)));
    // A package built in its file was created under a mode of its own.
    int error = 0;
    if ((mode || written) && ::fchmod(fd, mode ? *mode : newFileMode()) != 0)
        error = errno;
    if (error == 0 && !written)
        error = writeAll(fd, data.constData(), size_t(data.size()));
    if (error == 0 && sync && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        notStored(QString::fromLocal8Bit(std::strerror(error)));
}

Unnamed storeUnnamed(const QByteArray& data, const QString& output)
{
    static std::atomic<bool> linkable{true};
    if (!linkable.load(std::memory_order_relaxed))
        return Unnamed::NotThisWay;
    const QByteArray path = QFile::encodeName(output);
    const int fd = ::open(QFile::encodeName(QFileInfo(output).path()).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        return Unnamed::NotThisWay;
    bool linked = false, taken = false;
    if (writeAll(fd, data.constData(), size_t(data.size())) == 0) {
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        linked = ::linkat(AT_FDCWD, self, AT_FDCWD, path.constData(), AT_SYMLINK_FOLLOW) == 0;
        taken = !linked && errno == EEXIST;
        if (!linked && !taken)
            linkable.store(false, std::memory_order_relaxed);
    }
    if (::close(fd) == 0)
        return linked ? Unnamed::Stored : taken ? Unnamed::Taken : Unnamed::NotThisWay;
    // The name is ours: the link made it, and only a name that was free takes one.
    if (linked)
        ::unlink(path.constData());
    return Unnamed::NotThisWay;
}

// The source is still the file whose bytes were changed: otherwise another program wrote it
// meanwhile, and storing the change would lose what it wrote.
void requireSourceUnchanged(const QString& source, const struct stat& then)
{
    if (!unchangedSince(source, then))
        throw Error(Refusal::SourceChanged,
                    QStringLiteral("The document was changed by another program while it was being changed; nothing was stored."));
}

[[noreturn]] void outputExists(const QString& output)
{
    throw Error(Refusal::OutputExists, QStringLiteral("The output \"%1\" exists; it is not replaced.").arg(output));
}

// The temporary file under the output's name, which it takes only while no file has it. The
// temporary name is gone when this returns.
void publishNew(const QString& temporary, const QString& output)
{
    if (publishWithoutReplacing(QFile::encodeName(temporary), QFile::encodeName(output)))
        return;
    if (errno == EEXIST)
        outputExists(output);
    notStored(QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace package
