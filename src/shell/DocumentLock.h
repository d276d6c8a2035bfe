#pragma once
// LibreOffice's lock file beside a document (".~lock.NAME#", holding
// "name,user,host,DD.MM.YYYY HH:MM,profile URL;"): read to tell who has the document open, and
// taken while a document is changed in place, so that an office user sees it in use and two runs
// of ours never change one document at once. Ours names the run's record (see OwnedFiles.h) as
// its profile, so that a later run can tell when the run that took it is over.
#include <QString>

#include <optional>

struct LockHolder {
    QString name;    // the holder's name, as the office shows it
    QString user;    // the account
    QString host;
    QString since;   // "DD.MM.YYYY HH:MM", as written
    QString profile; // the profile URL
    // "NAME (user@host) since DD.MM.YYYY HH:MM", as the office's "Document in use" names it.
    QString text() const;
};

// The lock file's path beside document.
QString documentLockPath(const QString& document);
// The holder a lock file beside document names; nullopt when there is none. A lock file that
// cannot be read or does not parse names an unknown holder (its fields empty): it is there all
// the same.
std::optional<LockHolder> documentLockHolder(const QString& document);
// The run id a lock file's profile names when one of our runs took it in folder; empty otherwise.
QString runOfLock(const LockHolder& holder, const QString& folder);

// The lock of one document changed in place. take() makes the lock file (only where none is:
// another holder, live or not proven gone, keeps it) and the destructor removes it when it is
// still the one made here. A lock that one of our runs left behind, whose run is provably over,
// is taken over.
class DocumentLock {
public:
    explicit DocumentLock(QString document) : document_(std::move(document)) {}
    ~DocumentLock();
    DocumentLock(const DocumentLock&) = delete;
    DocumentLock& operator=(const DocumentLock&) = delete;
    // The holder that keeps the document, or nullopt when the lock is ours now. A folder where no
    // lock file can be made (read-only, say) leaves the document unlocked: nullopt, not held.
    std::optional<LockHolder> take();

private:
    QString document_;
    QString path_;
    int fd_ = -1;
    bool claimed_ = false;
};
