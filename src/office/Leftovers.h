#pragma once
// What an office leaves in document folders when it is killed or hangs, and how we find ours:
// its lock files ".~lock.NAME#" (they name the profile of the office that wrote them) and its
// temporary "lu*.tmp" files beside a store. Also the shape of a stored document.
#include <QSet>
#include <QString>

namespace office {

// The lock file the office keeps beside a document it has open.
QString lockFileOf(const QString& document);
// Removes the lock file beside document when an office with a profile under profileRoot wrote it
// and keepProfile (the profile of an office that may still have it open) is not the one it names.
void removeOurLockFile(const QString& document, const QString& profileRoot, const QString& keepProfile = {});
// The office's temporary store files in folder.
QSet<QString> temporaryStoreFiles(const QString& folder);
// A temporary name for an output in its folder, short whatever the final name's length.
QString temporaryOutputName(const QString& output);
// Throws Failure unless path holds a whole ZIP package (what every stored document is).
void verifyWholePackage(const QString& path);
// Gives the new file the mode a file of ours would get, flushes it to the disk, and puts it in
// place of target in one step; throws Failure when any of it fails.
void commitOutput(const QString& temporary, const QString& target);

} // namespace office

namespace office {
// Removes the lock file beside document when one of our offices wrote it and cannot have the
// document open any more: ownProfile's (which has not opened it), or one whose slot is free.
void removeStaleLockFile(const QString& document, const QString& ownProfile);
} // namespace office
