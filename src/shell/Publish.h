#pragma once
// Giving a finished file its name only while no file has that name: what another program made
// under the name meanwhile is never replaced.
#include <QByteArray>

#include <cstddef>

// Renames from to to unless a file has that name: a rename that does not replace; where the
// file system knows none (FUSE, NFS), a second link (which no POSIX file system makes over a
// taken name) and the removal of the first; where it knows no links either (FAT), the name
// claimed by an empty file made exclusively, which the file then replaces. False with errno set
// (EEXIST when the name was taken); from is gone when this returns true.
bool publishWithoutReplacing(const QByteArray& from, const QByteArray& to);

// Writes size bytes to fd, going on after short writes and interruptions; 0 or the error number
// (EIO when the system takes nothing and tells no error).
int writeAll(int fd, const char* data, std::size_t size);
