#pragma once
// Files that a process of ours writes beside documents carry the writer's mark, so that a later
// run can tell that the writer is gone and remove what it left.
#include <QString>

#include <sys/types.h>

// The start time of a process as the kernel gives it; 0 when there is no such process of this user.
quint64 processStartTime(pid_t pid);
// "<process id>-<its start time>": a process of this user that a reused id cannot pass for.
QString ownerMark();
// Whether the process of that mark's two parts has ended.
bool ownerGone(const QString& pid, const QString& startTime);
// The name under which a new file for target is written beside it, hidden, with this
// process's mark.
QString temporaryBeside(const QString& target);
