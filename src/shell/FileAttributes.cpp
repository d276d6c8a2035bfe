#include "shell/FileAttributes.h"
#include "shell/Failure.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

QString errorText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// One call's result, grown while the value grows between the size's query and the read.
template <class Call>
std::optional<QByteArray> sized(Call&& call)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0)
            return std::nullopt;
        QByteArray data(qsizetype(size), '\0');
        const ssize_t read = size == 0 ? 0 : call(data.data(), size_t(size));
        if (read >= 0) {
            data.truncate(qsizetype(read));
            return data;
        }
        if (errno != ERANGE)
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

FileAttributes attributesOf(const QString& path)
{
    FileAttributes a;
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &a.status) != 0)
        throw Failure(QStringLiteral("%1: %2").arg(path, errorText(errno)));
    const std::optional<QByteArray> list = sized([&](char* buffer, size_t size) { return ::llistxattr(name.constData(), buffer, size); });
    // A file system without extended attributes has none to keep.
    if (!list)
        return a;
    for (const QByteArray& attribute : list->split('\0')) {
        if (attribute.isEmpty())
            continue;
        const std::optional<QByteArray> value = sized([&](char* buffer, size_t size) {
            return ::lgetxattr(name.constData(), attribute.constData(), buffer, size);
        });
        if (value)
            a.extended.emplace_back(attribute, *value);
        else
            a.unreadable << QString::fromUtf8(attribute);
    }
    return a;
}

QStringList giveAttributes(const QString& path, const FileAttributes& original)
{
    QStringList lost;
    const QByteArray name = QFile::encodeName(path);
    struct stat now {};
    if (::lstat(name.constData(), &now) != 0)
        return {QStringLiteral("its attributes: %1").arg(errorText(errno))};
    const struct stat& then = original.status;
    // The owner first: a change of owner clears the set-user-ID bits and file capabilities,
    // which the mode and the attributes then give back.
    if (now.st_uid != then.st_uid || now.st_gid != then.st_gid) {
        if (::lchown(name.constData(), then.st_uid, then.st_gid) != 0) {
            const int code = errno;
            // The group alone may be possible (one of this user's groups).
            if (now.st_uid != then.st_uid)
                lost << QStringLiteral("its owner (user %1): %2").arg(then.st_uid).arg(errorText(code));
            if (now.st_gid != then.st_gid && ::lchown(name.constData(), uid_t(-1), then.st_gid) != 0)
                lost << QStringLiteral("its group (group %1): %2").arg(then.st_gid).arg(errorText(errno));
        }
    }
    // An ACL that the new file took from its folder's default, where the original had none, goes.
    static const QByteArray Acl = "system.posix_acl_access";
    const bool hadAcl = std::any_of(original.extended.cbegin(), original.extended.cend(),
                                    [](const auto& kept) { return kept.first == Acl; });
    if (!hadAcl && ::lremovexattr(name.constData(), Acl.constData()) != 0 && errno != ENODATA && errno != ENOTSUP)
        lost << QStringLiteral("its permissions without an ACL: %1").arg(errorText(errno));
    if (::chmod(name.constData(), then.st_mode & 07777) != 0)
        lost << QStringLiteral("its permissions: %1").arg(errorText(errno));
    for (const auto& [attribute, value] : original.extended)
        if (::lsetxattr(name.constData(), attribute.constData(), value.constData(), size_t(value.size()), 0) != 0)
            lost << QStringLiteral("its extended attribute %1: %2").arg(QString::fromUtf8(attribute), errorText(errno));
    for (const QString& attribute : original.unreadable)
        lost << QStringLiteral("its extended attribute %1: it could not be read").arg(attribute);
    return lost;
}
