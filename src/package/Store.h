#pragma once
// Storing a changed document: the package spliced in memory or in its file, written under a
// temporary name or unnamed, and published under the output's name without replacing what
// another program made there meanwhile (where outputs may not be replaced). Internal to the
// package engine.
#include "package/Opening.h"
#include "package/Plans.h"
#include "shell/OwnedFiles.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace package {

// Throws Error(NotStored) with why the document could not be stored.
[[noreturn]] void notStored(const QString& why);

// The temporary output, removed again unless it was renamed to its final name: hidden, in the
// same file system as the output, named so that a later run can tell that its writer is gone,
// and named only when it is first asked for.
class Temporary {
public:
    explicit Temporary(QString output) : output_(std::move(output)) {}
    ~Temporary()
    {
        if (!path_.isEmpty())
            ::unlink(QFile::encodeName(path_).constData());
        // The run's record in the folder may go once nothing of ours is left there.
        if (named_)
            releaseRunFolder(QFileInfo(output_).absolutePath());
    }
    const QString& path()
    {
        if (path_.isEmpty() && !named_) {
            path_ = temporaryBeside(output_);
            named_ = true;
        }
        return path_;
    }
    void release() { path_.clear(); }

private:
    const QString output_;
    QString path_;
    bool named_ = false;
};

// The package spliced in memory (file empty: returned) or into file (created there).
QByteArray build(Source& src, const std::vector<Planned>& plan, const QString& source, const QString& file);

// The document under a new name (written unless it is there already), with the given mode or,
// without one, the mode the user's umask gives a new file; on disk before this returns when
// sync is asked for.
void writeFile(const QByteArray& data, bool written, const QString& path, std::optional<mode_t> mode,
               bool sync);

// A new document stored under its name at once whole: written unnamed in the output's folder,
// then linked under its name. Taken when a file took the name meanwhile; NotThisWay, with
// nothing left behind, when the folder's file system cannot make unnamed files, /proc is
// missing, or anything else fails: the caller then stores it the usual way (temporary name and
// rename), which also tells what went wrong. A link that fails for another reason than a taken
// name fails for every document of the process (no /proc, say), so later ones are not written
// twice.
enum class Unnamed { Stored, Taken, NotThisWay };

Unnamed storeUnnamed(const QByteArray& data, const QString& output);

// The source is still the file whose bytes were changed: otherwise another program wrote it
// meanwhile, and storing the change would lose what it wrote.
void requireSourceUnchanged(const QString& source, const struct stat& then);

[[noreturn]] void outputExists(const QString& output);

// The temporary file under the output's name, which it takes only while no file has it: a
// rename that does not replace; where the file system knows none (FUSE, NFS), a second link
// (which no POSIX file system makes over a taken name) and the temporary name's removal; where
// it knows no links either, the name claimed by an empty file made exclusively, which the
// document then replaces. The temporary name is gone when this returns.
void publishNew(const QString& temporary, const QString& output);

} // namespace package
