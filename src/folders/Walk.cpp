/*
 * Filters one folder's listing into the files and sub-folders a walk takes, and walks a tree
 * depth-first over that filter. The constructor turns the extensions into dotted suffixes once.
 * list() drops unnamed, hidden and excluded names, keeps folders only when recursing and past the
 * loop rule and the left-out folder, and keeps files by name and openability. walkFolder() shares
 * one counter across the recursion, so the limit bounds the whole tree.
 */
#include "folders/Walk.h"

#include <QFile>
#include <algorithm>
#include <fnmatch.h>

namespace {

QByteArray joined(const QByteArray& folder, const QByteArray& name)
{
    // With the empty below path at the top, a first-level sub-folder's below becomes its bare
    // name.
    if (folder.isEmpty())
        return name;
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// Names in a stable order: case ignored for ASCII letters, then by bytes.
bool byteOrder(const FolderEntry& a, const FolderEntry& b)
{
    // qstricmp folds only ASCII case, so "A" and "a" tie here and the byte comparison puts "A"
    // (0x41) first, keeping the order total.
    const int folded = qstricmp(a.bytes.constData(), b.bytes.constData());
    return folded != 0 ? folded < 0 : a.bytes < b.bytes;
}

} // namespace

FolderWalk::FolderWalk(WalkOptions options) : options_(std::move(options))
{
    for (const QString& extension : options_.extensions) {
        // One "*" anywhere in the extensions takes every file; the suffixes are still made but
        // then never consulted.
        everyExtension_ = everyExtension_ || extension == QLatin1String("*");
        suffixes_ << '.' + extension.toUtf8();
    }
}

bool FolderWalk::takesName(const QByteArray& name) const
{
    // The office's own lock files and the temporary files that editors start with "~".
    if (!options_.lockFiles && (name.startsWith('~') || name.startsWith(".~lock.")))
        return false;
    if (!options_.pattern.isEmpty())
        return MatchesWildcard(QFile::decodeName(name), options_.pattern);
    if (everyExtension_)
        return true;
    for (const QByteArray& suffix : suffixes_)
        if (name.size() > suffix.size() && qstricmp(name.constData() + (name.size() - suffix.size()), suffix.constData()) == 0)
            return true;
    return false;
}

bool FolderWalk::takesFile(const QByteArray& folder, const FolderEntry& entry) const
{
    // A dangling link is no file; a pipe or a device is no document.
    return entry.isFile && takesName(entry.bytes)
        && (!options_.openable || IsExistingFile(QFile::decodeName(joined(folder, entry.bytes))));
}

WalkedFolder FolderWalk::list(const QByteArray& folder) const
{
    // The command line's byte order is made below; the listing's own would be wasted.
    const std::vector<FolderEntry> entries = readFolder(folder, !options_.byteOrder);
    std::optional<Ancestry> above;
    // Without recursion no sub-folder is kept, so the ancestry is not built.
    if (options_.recurse)
        above.emplace(folder);
    WalkedFolder walked;
    for (const FolderEntry& entry : entries) {
        const QByteArray& name = entry.bytes;
        if ((!entry.named && !options_.unnamed) || (name.startsWith('.') && !options_.hidden))
            continue;
        if (std::any_of(options_.excludes.begin(), options_.excludes.end(), [&](const QString& glob) {
                return ::fnmatch(glob.toUtf8().constData(), name.constData(), 0) == 0;
            }))
            continue;
        if (entry.isFolder) {
            // The output folder inside a walked tree holds outputs (this run's and an earlier
            // one's), not documents.
            if (above && name.size() < PathLimit && !above->leadsBack(entry) && entry.id != options_.leftOut)
                walked.folders.push_back(entry);
        } else if (takesFile(folder, entry)) {
            walked.files.push_back(entry);
        }
    }
    if (options_.byteOrder) {
        std::sort(walked.files.begin(), walked.files.end(), byteOrder);
        std::sort(walked.folders.begin(), walked.folders.end(), byteOrder);
    }
    return walked;
}

bool FolderWalk::walk(const QByteArray& folder, const Visitor& visitor) const
{
    int listed = 0;
    return walkFolder(folder, QByteArray(), visitor, listed);
}

bool FolderWalk::walkFolder(const QByteArray& folder, const QByteArray& below, const Visitor& visitor, int& listed) const
{
    // Checked before counting: with limit 2 the top folder and one sub-folder are listed, and the
    // third call returns false.
    if (options_.limit > 0 && listed >= options_.limit)
        return false;
    ++listed;
    WalkedFolder walked;
    try {
        walked = list(folder);
    } catch (const ListingFailure& failure) {
        visitor.unreadable(folder, failure);
        // An unreadable folder is reported and its siblings are still walked.
        return true;
    }
    for (const FolderEntry& file : walked.files)
        visitor.file(joined(folder, file.bytes), below);
    for (const FolderEntry& sub : walked.folders) {
        const QByteArray path = joined(folder, sub.bytes);
        // A false from any depth unwinds every level, so the walk ends at once.
        if (visitor.enter(path) && !walkFolder(path, joined(below, sub.bytes), visitor, listed))
            return false;
    }
    return true;
}
