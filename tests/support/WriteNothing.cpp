// Loaded with LD_PRELOAD into a program under test: a file system that takes no byte and reports
// no error. Every write to a regular file returns 0; pipes and terminals are written as usual, so
// the program can still say what happened.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

bool regularFile(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

template <typename F>
F real(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t size)
{
    static const auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    return size > 0 && regularFile(fd) ? 0 : next(fd, data, size);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t at)
{
    static const auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    return size > 0 && regularFile(fd) ? 0 : next(fd, data, size, at);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t at)
{
    static const auto next = real<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    return size > 0 && regularFile(fd) ? 0 : next(fd, data, size, at);
}

ssize_t writev(int fd, const struct iovec* pieces, int count)
{
    static const auto next = real<ssize_t (*)(int, const struct iovec*, int)>("writev");
    size_t size = 0;
    for (int i = 0; i < count; ++i)
        size += pieces[i].iov_len;
    return size > 0 && regularFile(fd) ? 0 : next(fd, pieces, count);
}
}
