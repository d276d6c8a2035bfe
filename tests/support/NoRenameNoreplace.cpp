// Preloaded into a program, a file system that cannot rename without replacing, as some FUSE
// and NFS mounts: renameat2 with flags fails with EINVAL, as their kernels answer; a plain
// rename still works.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    if (flags != 0) {
        errno = EINVAL;
        return -1;
    }
    return renameat(fromFolder, from, toFolder, to);
}
