/*
 * Gives a finished file its name without replacing one that is there, trying a non-replacing
 * rename, then a second link, then an exclusive claim, as the file system lacks each in turn;
 * writeAll writes a buffer to the end.
 */
#include "shell/Publish.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

bool publishWithoutReplacing(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL or ENOSYS means the file system or kernel lacks RENAME_NOREPLACE; any other error,
    // EEXIST included, is final.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS)
        return false;
    // O_EXCL fails with EEXIST when the name is taken, so the plain rename that follows can only
    // replace this empty file.
    const int claim = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (claim < 0)
        return false;
    ::close(claim);
    if (::rename(from.constData(), to.constData()) != 0) {
        // errno is kept because unlink may change it.
        const int error = errno;
        ::unlink(to.constData());
        errno = error;
        return false;
    }
    return true;
}

int writeAll(int fd, const char* data, std::size_t size)
{
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        // EINTR goes round again with nothing counted as done.
        if (n < 0 && errno != EINTR)
            return errno;
        // Nothing taken and no error: asking again would never end.
        if (n == 0)
            return EIO;
        if (n > 0)
            done += std::size_t(n);
    }
    return 0;
}
