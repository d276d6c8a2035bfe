#pragma once
// Files that a process of ours writes beside documents (temporary outputs, the office's scratch
// folders) carry the run's id in their names, and each folder that holds them holds the run's
// record too: ".~halvorine-<run id>.run", locked (an open file description lock, which other PID
// namespaces, network namespaces and, on NFS, other hosts see) for as long as the run lives. A
// later run removes such files only when the record names them and nobody holds its lock; a name
// alone, or a process number, proves nothing.
#include "shell/OwnedNames.h"

#include <QString>

#include <sys/types.h>

// The start time of a process as the kernel gives it; 0 when there is no such process of this user.
quint64 processStartTime(pid_t pid);

// This process's run id: 32 random hex digits, made again in a child of a fork.
QString runId();
// Claims folder for files of this run (its record made and locked there when it is not yet);
// each claim is let go with releaseRunFolder. Without a record (a folder where none can be
// made) the files are never taken for abandoned ones.
void claimRunFolder(const QString& folder);
void releaseRunFolder(const QString& folder);

// Whether the run whose record is at path (in a folder just listed) is provably over: the record
// is a regular file of this user that holds the run's id and whose lock can be taken. When it is,
// the lock stays taken until removeAbandonedRecord, so that no other sweep judges it meanwhile.
class AbandonedRun {
public:
    explicit AbandonedRun(const QString& record, const QString& id);
    ~AbandonedRun();
    AbandonedRun(const AbandonedRun&) = delete;
    AbandonedRun& operator=(const AbandonedRun&) = delete;
    bool proven() const { return fd_ >= 0; }
    // Removes the record itself (after the files it names).
    void remove();

private:
    QString record_;
    int fd_ = -1;
};

// The name under which a new file for target is written beside it, hidden, with this run's id;
// the folder is claimed for it (release with releaseRunFolder of its folder).
QString temporaryBeside(const QString& target);
