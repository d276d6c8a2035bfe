// Adds a generated tree of 10 000 files in 1 000 folders through the folder add's scan, the way
// a dropped folder goes in, and prints the time and the rows added.
#include "FakeOffice.h"

#include "filelist/Form1.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTreeWidget>
#include <cstdio>

namespace {
constexpr int TopFolders = 10;
constexpr int FoldersEach = 99; // below each top folder: 10 + 990 = 1 000 folders
constexpr int FilesEach = 10;

void makeFiles(const QString& folder)
{
    QDir().mkpath(folder);
    for (int i = 0; i < FilesEach; ++i)
        QFile(folder + QStringLiteral("/doc%1.odt").arg(i)).open(QIODevice::WriteOnly);
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir tree;
    int folders = 0;
    for (int top = 0; top < TopFolders; ++top) {
        const QString topFolder = tree.path() + QStringLiteral("/t%1").arg(top);
        makeFiles(topFolder);
        ++folders;
        for (int sub = 0; sub < FoldersEach; ++sub, ++folders)
            makeFiles(topFolder + QStringLiteral("/s%1").arg(sub));
    }

    FakeOffice office;
    Form1 form(office);
    QElapsedTimer clock;
    clock.start();
    form.addDroppedPaths({tree.path()});
    const qint64 ms = clock.elapsed();

    std::printf("folder scan: %d folders, %d files, %d rows added in %lld ms\n", folders, folders * FilesEach,
                form.ListView1->topLevelItemCount(), static_cast<long long>(ms));
    return form.ListView1->topLevelItemCount() == folders * FilesEach ? 0 : 1;
}
