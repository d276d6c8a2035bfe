// Loaded with LD_PRELOAD into a program under test: another program makes the output at the last
// moment, between every check the program can make and the step that publishes the output. Each
// way of publishing a new file under its name (linking an unnamed file, a rename that does not
// replace, a second link, an exclusive create, a plain rename) first finds a file there, made by
// "another program" with the bytes "made meanwhile". HV_MEANWHILE_NAME is the output's file name;
// HV_MEANWHILE_WITHOUT lists what the file system lacks, so that the later ways are taken:
// "tmpfile" (no unnamed files), "noreplace" (renameat2 with flags fails with EINVAL, as on some
// FUSE and NFS mounts), "link" (links fail with EPERM, as on FAT or some FUSE mounts).
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace {

template <typename F>
F real(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

bool lacks(const char* what)
{
    const char* without = std::getenv("HV_MEANWHILE_WITHOUT");
    return without && std::strstr(without, what);
}

// The output's name is about to be taken: another program takes it first.
bool theOutput(const char* path)
{
    const char* name = std::getenv("HV_MEANWHILE_NAME");
    if (!name || !path)
        return false;
    const char* slash = std::strrchr(path, '/');
    return std::strcmp(slash ? slash + 1 : path, name) == 0;
}

void madeMeanwhile(const char* path)
{
    static const auto open = real<int (*)(const char*, int, ...)>("open");
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    static const char bytes[] = "made meanwhile";
    [[maybe_unused]] const ssize_t n = ::write(fd, bytes, sizeof bytes - 1);
    ::close(fd);
}

int opened(const char* symbol, const char* path, int flags, va_list args)
{
    const mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
    if ((flags & O_TMPFILE) == O_TMPFILE && lacks("tmpfile")) {
        errno = EOPNOTSUPP;
        return -1;
    }
    if ((flags & O_CREAT) && (flags & O_TMPFILE) != O_TMPFILE && theOutput(path))
        madeMeanwhile(path);
    static const auto next = real<int (*)(const char*, int, ...)>(symbol);
    return next(path, flags, mode);
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int fd = opened("open", path, flags, args);
    va_end(args);
    return fd;
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const int fd = opened("open64", path, flags, args);
    va_end(args);
    return fd;
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    if (flags != 0 && lacks("noreplace")) {
        errno = EINVAL;
        return -1;
    }
    if (flags != 0 && theOutput(to))
        madeMeanwhile(to);
    static const auto next = real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    return next(fromFolder, from, toFolder, to, flags);
}

// A plain rename replaces whatever has the name: another program may have made it just before.
int rename(const char* from, const char* to)
{
    if (theOutput(to))
        madeMeanwhile(to);
    static const auto next = real<int (*)(const char*, const char*)>("rename");
    return next(from, to);
}

int link(const char* from, const char* to)
{
    if (lacks("link")) {
        errno = EPERM;
        return -1;
    }
    if (theOutput(to))
        madeMeanwhile(to);
    static const auto next = real<int (*)(const char*, const char*)>("link");
    return next(from, to);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    if (lacks("link")) {
        errno = EPERM;
        return -1;
    }
    if (theOutput(to))
        madeMeanwhile(to);
    static const auto next = real<int (*)(int, const char*, int, const char*, int)>("linkat");
    return next(fromFolder, from, toFolder, to, flags);
}

} // extern "C"
