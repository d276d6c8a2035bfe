// Adding files from the file list: the file dialog, a folder tree by extension, and dropping on the list.
#include "filelist/Form1.h"
#include "folders/AddFiles.h"
#include "folders/Paths.h"
#include "shell/Dialogs.h"
#include "shell/FailureReport.h"
#include "shell/Pointer.h"
#include "shell/Settings.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QScopeGuard>
#include <QUrl>

namespace {

const QLatin1Char Separator('/');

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

void Form1::PushButton1_Click()
{
    Statements s(location::Form1_PushButton1_Click, failureBox(this));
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
    Statements s(location::Form1_PushButton4_Click, failureBox(this));
    QString answer;
    s.run(100, [&] {
        answer = dialogs().input(this,
                                 QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for all txt "
                                                "files, doc for all doc files, etc.)"),
                                 readSetting(key::Extension));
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
    // The busy state ends whatever happens on the way.
    const auto endBusy = qScopeGuard([&] { s.run(130, [&] { setMousePointer(pointer::Default); }); });
    AddFolderFiles(s, folder, QStringLiteral("*.") + answer, documents());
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
    AddDroppedPaths(paths, failureBox(this), documents());
}
