// Adding files: the file dialog, a folder tree by extension, and dropping on the list.
#include "filelist/AddFiles.h"
#include "filelist/Form1.h"
#include "filelist/Paths.h"
#include "folders/AddFolder.h"
#include "folders/FileTests.h"
#include "shell/Dialogs.h"
#include "shell/Events.h"
#include "shell/FailureReport.h"
#include "shell/Pointer.h"
#include "shell/Settings.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QScopeGuard>
#include <QUrl>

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

// Only local files and folders may be dropped.
QStringList droppedLocalPaths(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    QStringList paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            return {};
        paths << url.toLocalFile();
    }
    return paths;
}

} // namespace

void AddFolderFiles(Statements& s, const QString& folder, const QString& pattern, const AppendRow& append)
{
    QStringList folders;
    bool recursion = true;
    s.run(110, [&] { folders = QStringList{folderEntry(folder)}; });
    s.run(112, [&] { GetSubDirectories2016(folders, recursion); });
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
                s.run(126, [&] { append(CollapseBackslashes(path)); });
        }
    }
}

void AddPaths(Statements& s, const QStringList& paths, const QString& pattern, const AppendRow& append)
{
    for (const QString& path : paths) {
        if (s.test(100, [&] { return FolderExists(path); }))
            AddFolderFiles(s, path, pattern, append);
        else
            s.run(102, [&] { append(path); });
    }
}

void AddDroppedPaths(const QStringList& paths, QWidget* owner, const AppendRow& append)
{
    Statements s(location::Form1_ListView1_OLEDragDrop, owner);
    AddPaths(s, paths, QStringLiteral("*.*"), append);
}

void Form1::PushButton1_Click()
{
    Statements s(location::Form1_PushButton1_Click, this);
    QStringList chosen;
    // Qt's dialog hands back whole paths, with no name buffer to overflow.
    s.run(108, [&] {
        chosen = dialogs().openFiles(this, QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"),
                                     QStringLiteral("OpenOffice Writer Documents (*.odt *.ott)"));
    });
    if (s.test(110, [&] { return chosen.isEmpty(); }))
        return;
    if (s.test(114, [&] { return chosen.size() == 1; })) {
        s.run(116, [&] { appendRow(chosen.first()); });
        return;
    }
    for (const QString& chosenPath : std::as_const(chosen)) {
        s.run(122, [&] {
            const qsizetype cut = chosenPath.lastIndexOf(Separator);
            const QString folder = chosenPath.left(cut);
            const QString name = chosenPath.mid(cut + 1);
            appendRow(CollapseBackslashes(folder + Separator + name));
        });
    }
}

void Form1::PushButton4_Click()
{
    Statements s(location::Form1_PushButton4_Click, this);
    QString answer;
    s.run(100, [&] {
        answer = dialogs().input(this,
                                 QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for all txt "
                                                "files, doc for all doc files, etc.)"),
                                 readSetting(key::Extension, DefaultExtension));
    });
    s.run(100, [&] {
        if (!answer.isEmpty())
            writeSetting(key::Extension, answer);
    });
    if (s.test(102, [&] { return answer.isEmpty(); }))
        return;
    QString folder;
    s.run(104, [&] {
        folder = BrowseForFolder(this, QStringLiteral("Please select folder:"), readSetting(key::LastFolder));
    });
    if (s.test(106, [&] { return folder.isEmpty(); }))
        return;
    s.run(334, [&] { writeSetting(key::LastFolder, folder); });
    s.run(108, [&] { setMousePointer(pointer::Busy); });
    // Input made while busy must reach its handlers while the window is still busy, so that they
    // ignore it: the add yields now and then while it appends, and once more before it ends.
    // The busy state ends whatever happens on the way.
    const auto endBusy = qScopeGuard([&] {
        s.run(130, [&] {
            yieldToEvents();
            setMousePointer(pointer::Default);
        });
    });
    QElapsedTimer sinceYield;
    sinceYield.start();
    int appended = 0;
    AddFolderFiles(s, folder, QStringLiteral("*.") + answer, [&](const QString& path) {
        appendRow(path);
        if (++appended % 256 == 0 || sinceYield.elapsed() >= 50) {
            yieldToEvents();
            sinceYield.restart();
        }
    });
}

void Form1::ListView1_OLEDragOver(QDragMoveEvent* event)
{
    if (droppedLocalPaths(event->mimeData()).isEmpty()) {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void Form1::ListView1_OLEDragDrop(QDropEvent* event)
{
    const QStringList paths = droppedLocalPaths(event->mimeData());
    if (paths.isEmpty()) {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    addDroppedPaths(paths);
}

void Form1::addDroppedPaths(const QStringList& paths)
{
    AddDroppedPaths(paths, this, [this](const QString& path) { appendRow(path); });
}
