#include "folders/AddFolder.h"
#include "folders/FileTests.h"
#include "folders/Walk.h"
#include "shell/Events.h"
#include "shell/FailureReport.h"

#include <QFile>

FileNameArray ListFolderFiles(const QString& folder, const QString& pattern)
{
    WalkOptions files;
    files.pattern = pattern;
    files.openable = true;
    files.unnamed = false; // its decoded name would open another file, or none
    files.recurse = false;
    QStringList names;
    try {
        for (const FolderEntry& e : FolderWalk(files).list(QFile::encodeName(folder)).files)
            names << e.name;
    } catch (const ListingFailure&) {
        return {}; // a search in a folder that cannot be read finds nothing
    }
    if (names.isEmpty())
        return {};
    return FileNameArray{1, names};
}

namespace {

void listSubFolders(const QString& current, QStringList& newFolders)
{
    WalkOptions subFolders;
    // Every character Linux allows in a name is walked, but a name that is not UTF-8 cannot be
    // opened again by its decoded text.
    subFolders.unnamed = false;
    for (const FolderEntry& e : FolderWalk(subFolders).list(QFile::encodeName(current)).folders) {
        yieldToEvents();
        newFolders << current + e.name + QLatin1Char('/');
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
