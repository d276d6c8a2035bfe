#pragma once
// Office instances of one user: slots claimed with lock files that record their owner, a private
// profile per slot under the cache folder, and a record of the office a slot's owner started, so
// that an office whose owner died can be ended (and nothing else ever is).
#include "shell/OwnedFiles.h"

#include <QLockFile>
#include <QString>
#include <memory>
#include <sys/types.h>
#include <vector>

namespace office {

// The program's office folder: profiles, slot locks and office records, private to the user.
QString officeFolder();
// The private office profile of a slot: this name, or this name with ".<start name>" after it.
// Each start renames the profile to a new unguessable start name: the office names its
// single-instance pipe after the profile's path, and nobody else may know that name in advance.
QString officeProfileFolder(int instance);
// The slot's profile under a new start name (made when there is none); the caller holds the slot.
QString profileForStart(int instance);
// Why the office must not start on this profile; empty when it may. Every folder from the
// vendor's folder below the cache folder down to the profile, and everything in the profile, must
// be this user's own and writable by nobody else: another user who could write there could
// plant the settings (and with them what the office does and writes) of our office.
QString privateProfileProblem(const QString& profile);
// The slot and start name of a profile path of ours (-1 and empty when it is none of ours).
int slotOfProfile(const QString& path, QString* startName = nullptr);
// Removes the slot's profile, whatever its name.
void removeProfile(int instance);
// The single-instance pipe of an office on this profile: LibreOffice names it after an MD5 of
// the profile's file URL, as the office itself writes that URL.
QString singleInstanceSocketPath(const QString& profile);
// The profile's file URL as the office writes it: the real path, percent-encoded by its rule.
QString officeProfileUrl(const QString& profile);

// Slots for the offices of one program: the first free ones, each held by a lock file that
// records this process, for as long as the object lives. Taking a slot whose dead owner left an
// office running ends that office first. The first claim of a process also removes the
// profiles of slots no longer in use that were last used more than a day ago.
class InstanceSlots {
public:
    static constexpr int Count = 1000;

    // False when fewer than count slots are free.
    bool acquire(int count);
    const std::vector<int>& instances() const { return instances_; }
    static QString lockPath(int instance);

private:
    std::vector<std::unique_ptr<QLockFile>> locks_;
    std::vector<int> instances_;
};

// The office that the owner of a slot started: its process group, that process's start time
// (so that a reused process number is never taken for it), its pipe, the temporary output
// it was writing, if any, and the profile path of its start.
struct OfficeRecord {
    pid_t group = 0;
    quint64 startTime = 0;
    QString pipe;
    QString writing;
    QString profile;
};
QString recordPath(int instance);
void writeRecord(int instance, const OfficeRecord& record);
OfficeRecord readRecord(int instance);
void removeRecord(int instance);
// Ends the recorded office of a slot whose owner is gone and removes what it was writing and
// the sockets it left.
void endRecordedOffice(int instance);
// Does that for every slot with a record whose owner and office are gone (an office that runs
// is ended only by the next owner of its slot). Runs once per process.
void endOfficesOfDeadOwners();

// Removes the profiles (here and where older versions kept them) of slots not in use and not
// used for a day. Runs once per process.
void removeStaleProfiles();

} // namespace office
