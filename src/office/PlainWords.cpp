/*
 * Turns failures into a small set of reasons and their plain words: system error numbers, office
 * error codes quoted in message text, and a look at the folder a new file would go into. failureOf
 * joins a caller's label with the reason's words and keeps the raw detail beside them.
 * officeCodeIn feeds reasonOfOfficeCode, and reasonOfFolder relies on reasonOfErrno; no state is
 * shared.
 */
#include "office/PlainWords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace office {

// Other gets no words, which is how failureOf knows to show the detail text in their place.
QString plainWords(Reason reason)
{
    switch (reason) {
    case Reason::PermissionDenied: return QStringLiteral("permission denied");
    case Reason::DiskFull: return QStringLiteral("disk full");
    case Reason::NotFound: return QStringLiteral("file not found");
    case Reason::Locked: return QStringLiteral("locked by another program");
    case Reason::Damaged: return QStringLiteral("the file is damaged");
    case Reason::Password: return QStringLiteral("the document is protected by a password");
    case Reason::NotAnswering: return QStringLiteral("the office is not answering");
    case Reason::OfficeEnded: return QStringLiteral("the office ended unexpectedly");
    case Reason::OutputExists: return QStringLiteral("another program made the output meanwhile; it is not replaced");
    case Reason::MemoryBound: return QStringLiteral("the document needs more memory than the office may use");
    case Reason::Other: break;
    }
    return {};
}

Reason reasonOfErrno(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return Reason::PermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return Reason::DiskFull;
    case ENOENT:
    case ENOTDIR:
        return Reason::NotFound;
    case EAGAIN:
    case EBUSY:
    case ETXTBSY:
        return Reason::Locked;
    default:
        return Reason::Other;
    }
}

// Example: 0x30c has nothing above bit 12 and class (0x30c >> 8) & 0x1f = 3, so it is NotFound;
// any code with area bits set stays Other.
Reason reasonOfOfficeCode(quint32 code)
{
    // An office error code: area in the bits above 13, class in bits 8 to 12, number below.
    if (code == 0 || (code >> 13) != 0)
        return Reason::Other;
    switch ((code >> 8) & 0x1f) {
    case 3: return Reason::NotFound;          // NotExists
    case 5: return Reason::PermissionDenied;  // Access
    case 7: return Reason::Locked;            // Locking
    case 9: return Reason::DiskFull;          // Space
    case 15: return Reason::Damaged;          // Format
    default: return Reason::Other;
    }
}

quint32 officeCodeIn(const QString& message)
{
    // Only the first hex run in the message counts; more than eight hex digits overflow toUInt,
    // which then gives 0, the same as no code.
    static const QRegularExpression code(QStringLiteral("0x([0-9a-fA-F]+)"));
    const QRegularExpressionMatch m = code.match(message);
    return m.hasMatch() ? m.captured(1).toUInt(nullptr, 16) : 0;
}

Reason reasonOfFolder(const QString& folder, qint64 bytes)
{
    const QByteArray path = QFile::encodeName(folder);
    if (!QFileInfo(folder).isDir())
        return Reason::NotFound;
    if (::access(path.constData(), W_OK | X_OK) != 0)
        return reasonOfErrno(errno) == Reason::Other ? Reason::PermissionDenied : reasonOfErrno(errno);
    struct statvfs fs {};
    if (::statvfs(path.constData(), &fs) == 0) {
        // f_bavail counts the blocks that an unprivileged user may take, so multiplying by the
        // fragment size gives the bytes this user can write.
        const qint64 free = qint64(fs.f_bavail) * qint64(fs.f_frsize);
        // At least 64 KiB must be free; f_favail == 0 means no file entries are left, checked only
        // when the file system counts them at all.
        if (free < std::max<qint64>(bytes, 64 * 1024) || (fs.f_files > 0 && fs.f_favail == 0))
            return Reason::DiskFull;
    }
    // A new document may need more room than its source, and a quota is not in the numbers
    // above: room for twice the source (and at least 1 MiB) is asked for, in a file without a
    // name that goes when it is closed.
    const int probe = ::open(path.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe >= 0) {
        // posix_fallocate returns its error number instead of setting errno. Example: a 300 KiB
        // source asks for 1 MiB, a 5 MiB source for 10 MiB.
        const int error = ::posix_fallocate(probe, 0, std::max<qint64>(2 * bytes, 1024 * 1024));
        ::close(probe);
        if (reasonOfErrno(error) == Reason::DiskFull)
            return Reason::DiskFull;
    }
    return Reason::Other;
}

OfficeFailure failureOf(const QString& what, Reason reason, const QString& detail, bool verbose)
{
    QString words = plainWords(reason);
    if (words.isEmpty())
        words = detail;
    QString message = QStringLiteral("%1: %2").arg(what, words);
    // With verbose, Locked and detail "0x..." give "<what>: locked by another program (0x...)";
    // for Other the words already are the detail, so it is not repeated.
    if (verbose && !detail.isEmpty() && detail != words)
        message += QStringLiteral(" (%1)").arg(detail);
    return OfficeFailure(message, detail, reason);
}

} // namespace office
