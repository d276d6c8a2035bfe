// Adding files from the file list: the file dialog, a folder tree by extension, and dropping on the list.
#include "filelist/Form1.h"
#include "folders/AddPaths.h"
#include "folders/Paths.h"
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

// The local files and folders of a drop; addresses of other kinds are left out.
QStringList droppedLocalPaths(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    QStringList paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    return paths;
}

// Appends to a list and yields now and then, so that input made meanwhile reaches the window
// while it is still busy.
class YieldingAppend final : public DocumentList {
public:
    explicit YieldingAppend(DocumentList& list) : list_(list) { sinceYield_.start(); }
    int count() const override { return list_.count(); }
    std::optional<QString> at(int index) const override { return list_.at(index); }
    void append(const QString& path) override
    {
        list_.append(path);
        if (++appended_ % 256 == 0 || sinceYield_.elapsed() >= 50) {
            yieldToEvents();
            sinceYield_.restart();
        }
    }

private:
    DocumentList& list_;
    QElapsedTimer sinceYield_;
    int appended_ = 0;
};

} // namespace

void Form1::whileAdding(const std::function<void(DocumentList&)>& add)
{
    if (busy())
        return;
    setMousePointer(pointer::Busy);
    // Input made while busy must reach its handlers while the window is still busy, so that they
    // ignore it: the add yields now and then while it appends, and once more before it ends.
    // The busy state ends whatever happens on the way.
    const auto endBusy = qScopeGuard([&] {
        yieldToEvents();
        setMousePointer(pointer::Default);
    });
    YieldingAppend list(documents());
    add(list);
}

void Form1::PushButton1_Click()
{
    if (busy())
        return;
    Statements s(location::Form1_PushButton1_Click, failureBox(this));
    QStringList chosen;
    // Qt's dialog hands back whole paths, with no name buffer to overflow.
    s.run(108, [&] {
        chosen = dialogs().openFiles(this, QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"),
                                     QStringLiteral("OpenOffice Writer Documents (*.odt *.ott)"));
    });
    if (s.test(110, [&] { return chosen.isEmpty(); }))
        return;
    whileAdding([&](DocumentList& list) {
        if (s.test(114, [&] { return chosen.size() == 1; })) {
            s.run(116, [&] { list.append(chosen.first()); });
            return;
        }
        for (const QString& chosenPath : std::as_const(chosen)) {
            s.run(122, [&] {
                const qsizetype cut = chosenPath.lastIndexOf(Separator);
                const QString folder = chosenPath.left(cut);
                const QString name = chosenPath.mid(cut + 1);
                list.append(CollapseBackslashes(folder + Separator + name));
            });
        }
    });
}

void Form1::PushButton4_Click()
{
    if (busy())
        return;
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
    whileAdding([&](DocumentList& list) { AddFolderFiles(s, folder, QStringLiteral("*.") + answer, list); });
}

void Form1::ListView1_OLEDragOver(QDragMoveEvent* event)
{
    if (busy() || droppedLocalPaths(event->mimeData()).isEmpty()) {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void Form1::ListView1_OLEDragDrop(QDropEvent* event)
{
    const QStringList paths = droppedLocalPaths(event->mimeData());
    if (busy() || paths.isEmpty()) {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    addDroppedPaths(paths);
}

void Form1::addDroppedPaths(const QStringList& paths)
{
    whileAdding([&](DocumentList& list) { AddDroppedPaths(paths, failureBox(this), list); });
}
