#include "folders/AddFolder.h"
#include "folders/FileTests.h"
#include "shell/Events.h"
#include "shell/FailureReport.h"

#include <QFile>

FileNameArray ListFolderFiles(const QString& folder, const QString& pattern)
{
    QString dir = folder;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    std::vector<FolderEntry> entries;
    try {
        entries = readFolder(dir);
    } catch (const ListingFailure&) {
        return {}; // a search in a folder that cannot be read finds nothing
    }
    QStringList names;
    for (const FolderEntry& e : entries) {
        if (!e.isFolder && MatchesWildcard(e.name, pattern) && IsExistingFile(dir + e.name))
            names << e.name;
    }
    if (names.isEmpty())
        return {};
    return FileNameArray{1, names};
}

namespace {

void listSubFolders(const QString& current, QStringList& newFolders)
{
    const Ancestry above(QFile::encodeName(current));
    for (const FolderEntry& e : readFolder(current)) {
        if (!e.isFolder)
            continue;
        yieldToEvents();
        const QString& name = e.name;
        // readFolder leaves out "." and ".."; every character Linux allows in a name is scanned,
        // but a name that is not UTF-8 cannot be opened again by its decoded text.
        if (encodedLength(name) < PathLimit && e.named && !above.leadsBack(e))
            newFolders << current + name + QLatin1Char('/');
    }
}

} // namespace

void GetSubDirectories2016(QStringList& folders, const Statements::Reporter& report)
{
    Statements s(location::AddFolder_GetSubDirectories2016, report);
    QStringList newFolders;
    for (qsizetype i = 0; i < folders.size();) {
        const QString current = folders.at(i);
        if (!s.test(108, [&] { return FolderExists(current); })
            || !s.test(110, [&] { return encodedLength(current) < PathLimit; })) {
            ++i;
            continue;
        }
        s.run(114, [] { yieldToEvents(); });
        // The attribute test (116, and 156 below) leaves out hidden system folders: Linux marks
        // no folder System, so every folder passes it.
        try {
            listSubFolders(current, newFolders);
        } catch (const ListingFailure& failure) {
            if (failure.removesFolder()) {
                // The first equal entry goes; the pass goes on with the entry that followed it.
                const qsizetype at = folders.indexOf(current);
                if (at >= 0) {
                    folders.removeAt(at);
                    continue;
                }
            }
        } catch (...) {
            // Any other failure ends only this folder's listing.
        }
        ++i;
    }
    if (!newFolders.isEmpty())
        s.run(150, [&] { GetSubDirectories2016(newFolders, report); });
    for (const QString& folder : std::as_const(newFolders)) {
        if (s.test(152, [&] { return FolderExists(folder); })) {
            s.run(154, [] { yieldToEvents(); });
            s.run(158, [&] { folders << folder; });
        }
    }
}
