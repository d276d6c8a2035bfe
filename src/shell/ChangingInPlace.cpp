/*
 * Records, per thread, a document's file status when its in-place change begins, so that a later
 * store can compare the file against it. A ChangingInPlace object sets the mark in its constructor
 * and clears it in its destructor. requireUnchangedInPlace does nothing when no mark is set, so it
 * must run while that object lives.
 */
#include "shell/ChangingInPlace.h"
#include "shell/Failure.h"

#include <QFile>

namespace {

thread_local const struct stat* changing = nullptr;

} // namespace

bool sameFileState(const struct stat& a, const struct stat& b)
{
    // The change time is compared too because a write moves it even when the modification time is
    // set back afterwards.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

ChangingInPlace::ChangingInPlace(const QString& path)
{
    known_ = ::stat(QFile::encodeName(path).constData(), &status_) == 0;
    if (known_)
        changing = &status_;
}

ChangingInPlace::~ChangingInPlace()
{
    // Clears the mark only if it still points at this object's status.
    if (known_ && changing == &status_)
        changing = nullptr;
}

void requireUnchangedInPlace(const QString& path)
{
    if (!changing)
        return;
    struct stat now {};
    // A file that can no longer be stat'ed, for example one removed or renamed away, also counts
    // as changed.
    if (::stat(QFile::encodeName(path).constData(), &now) != 0 || !sameFileState(now, *changing))
        throw Failure(QStringLiteral("The document was changed by another program while it was being changed; nothing was stored."),
                      Failure::Kind::SourceChanged);
}
