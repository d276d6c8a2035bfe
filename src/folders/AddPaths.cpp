#include "folders/AddPaths.h"
#include "folders/AddFolder.h"
#include "folders/FileTests.h"
#include "folders/Paths.h"

#include <QFileInfo>

namespace {

const QLatin1Char Separator('/');

// The folder list's form of a folder: ending with one separator (the root stays "/").
QString folderEntry(const QString& folder)
{
    return folder.endsWith(Separator) ? folder : folder + Separator;
}

// An entry without its trailing separator; the root keeps its only character.
QString withoutSeparator(const QString& entry)
{
    const QString folder = entry.chopped(1);
    return folder.isEmpty() ? QString(Separator) : folder;
}

// "Exactly Hidden and Archive": a dot name its owner may write, as the office's lock files are.
bool isHiddenWritable(const QString& path)
{
    return GetAttr(path) == (attribute::Hidden | attribute::Archive);
}

} // namespace

void AddFolderFiles(Statements& s, const QString& folder, const QString& pattern, DocumentList& list)
{
    QStringList folders;
    s.run(110, [&] { folders = QStringList{folderEntry(folder)}; });
    s.run(112, [&] { GetSubDirectories2016(folders, s.reporter()); });
    for (const QString& entry : std::as_const(folders)) {
        QString dir;
        FileNameArray names;
        s.run(116, [&] { dir = withoutSeparator(entry); });
        s.run(118, [&] { names = ListFolderFiles(dir, pattern); });
        for (int i = 1; i <= names.upper(); ++i) {
            if (s.test(122, [&] { return names[i].startsWith(QLatin1Char('~')); }))
                continue;
            QString path;
            s.run(124, [&] { path = dir + Separator + names[i]; });
            if (s.test(126, [&] { return IsExistingFile(path) && !isHiddenWritable(path); }))
                s.run(126, [&] { list.append(CollapseBackslashes(path)); });
        }
    }
}

void AddPaths(Statements& s, const QStringList& paths, const QString& pattern, DocumentList& list)
{
    for (const QString& path : paths) {
        if (s.test(100, [&] { return FolderExists(path); }))
            AddFolderFiles(s, path, pattern, list);
        else
            s.run(102, [&] { list.append(path); });
    }
}

void AddDroppedPaths(const QStringList& paths, const Statements::Reporter& report, DocumentList& list)
{
    Statements s(location::Drop, report);
    // A dropped name that does not exist (any more) is no document to list.
    QStringList existing;
    for (const QString& path : paths)
        if (QFileInfo::exists(path))
            existing << path;
    AddPaths(s, existing, QStringLiteral("*.*"), list);
}
