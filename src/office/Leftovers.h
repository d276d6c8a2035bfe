#pragma once
// What an office leaves in document folders when it is killed or hangs, and how we find ours:
// its lock files ".~lock.NAME#" (they name the profile of the office that wrote them) and its
// temporary "lu*.tmp" files beside a store (which we keep in a scratch folder of our own). Also the shape of a stored document.
#include "shell/OwnedFiles.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace office {

// The lock file the office keeps beside a document it has open, and its name beside a document
// of that name.
QString lockFileOf(const QString& document);
QString lockFileName(const QString& documentName);
// Removes the lock file beside document when an office with a profile under profileRoot wrote it
// and keepProfile (the profile of an office that may still have it open) is not the one it names.
void removeOurLockFile(const QString& document, const QString& profileRoot, const QString& keepProfile = {});
// A new private folder beside an output, where the office stores it (with its own temporary
// files) before it gets its final name: short whatever that name's length, and one thing to
// remove when anything goes wrong.
QString makeScratchFolder(const QString& output);
// Removes a scratch folder (only one of ours, by its name).
void removeScratchFolder(const QString& folder);
// The stored document inside a scratch folder.
QString scratchDocument(const QString& folder);
// Throws Failure unless path holds a whole ZIP package (what every stored document is).
void verifyWholePackage(const QString& path);
// Gives the new file the mode of the file it replaces (or the mode a new file of ours gets),
// flushes it to the disk, and puts it in place of target in one step, by the rules of
// replacedFile (a link's document is replaced, a file with several names is not); throws
// Failure when any of it fails. Without replace, a name that another program took meanwhile is
// not replaced (reason OutputExists), on every file system.
void commitOutput(const QString& temporary, const QString& target, bool replace = true);

} // namespace office

namespace office {
// Removes the lock file beside document when one of our offices wrote it and cannot have the
// document open any more: ownProfile's (which has not opened it), or one whose profile no
// longer has the name it had then, or whose slot is free.
void removeStaleLockFile(const QString& document, const QString& ownProfile);

// The names in folder that begin with prefix, compared as bytes with no pattern matched
// against each of its (perhaps many) other names; with type (a dirent type), only entries the
// listing tells as of that type or does not tell the type of. Nullopt when it cannot be listed.
std::optional<QStringList> namesBeginningWith(const QString& folder, const QByteArray& prefix, std::optional<unsigned char> type = {});

// Removes what killed runs of ours left beside these documents (sources and outputs): the lock
// files of our offices that are gone, and the temporary outputs and scratch folders whose
// process is gone; and, once per process, the offices, sockets and records of slots whose
// owner is gone. Never a file of another user, nor one whose owner lives.
void removeLeftoversOfKilledRuns(const QStringList& documents);
} // namespace office
