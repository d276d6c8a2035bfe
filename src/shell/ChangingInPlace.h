#pragma once
// The document that this thread changes in place, as it was when its change began: a store
// that does not read the file itself (the office's) checks, before its copy takes the
// document's name, that no other program wrote the document meanwhile.
#include <QString>

#include <sys/stat.h>

class ChangingInPlace {
public:
    // Marks path, as it is now, for this thread until the object ends.
    explicit ChangingInPlace(const QString& path);
    ~ChangingInPlace();
    ChangingInPlace(const ChangingInPlace&) = delete;
    ChangingInPlace& operator=(const ChangingInPlace&) = delete;

private:
    struct stat status_ {};
    bool known_ = false;
};

// Whether two statuses are of the same file with the same contents as far as its status tells:
// the same file, size, modification and change times.
bool sameFileState(const struct stat& a, const struct stat& b);

// Throws Failure (SourceChanged) when this thread changes a document in place and the file at
// path (the same document, by whatever name) is no longer the one it was: another program wrote it.
void requireUnchangedInPlace(const QString& path);
