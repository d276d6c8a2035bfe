/*
 * Qt Test cases, run without a GUI, for the folder helpers. The helpers turn command-line
 * arguments into absolute paths, check for readable regular files, match wildcards and list one
 * folder's files into a FileNameArray. GetSubDirectories2016 expands start folders level by level
 * into all their subfolders. Each case builds a temporary tree with FolderTree, and some add raw
 * byte names, pipes or links through POSIX calls. Cases that depend on permission bits start with
 * RUN_CASE_UNPRIVILEGED.
 */
#include "FolderTree.h"
#include "ScriptedDialogs.h"
#include "TimeLimit.h"
#include "Unprivileged.h"

#include "folders/AddFolder.h"
#include "folders/FileTests.h"
#include "folders/Paths.h"
#include "shell/Dialogs.h"

#include <QFile>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class FoldersTest : public QObject {
    Q_OBJECT

    // Failures go to the report box, which the tests script.
    static QStringList scan(QStringList folders)
    {
        // The scan rewrites the list it is given, so the by-value copy is returned as the result.
        GetSubDirectories2016(folders, failureBox(nullptr));
        return folders;
    }
    // Entries below root, in the form the scan gives them.
    static QStringList below(const FolderTree& t, const QStringList& entries)
    {
        QStringList paths;
        // Maps tree entries to full paths in the given order, keeping a trailing slash on folders.
        for (const QString& e : entries)
            paths << t.path(e);
        return paths;
    }
    static QStringList names(const FileNameArray& a)
    {
        QStringList list;
        // Entries run from 1 to upper(); an empty array has upper() 0, so the loop adds nothing.
        for (int i = 1; i <= a.upper(); ++i)
            list << a[i];
        return list;
    }

private slots:
    // The window's command line: paths whole and clean, options skipped until "--".
    void pathsFromArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("none") << QStringList{} << QStringList{};
        QTest::newRow("absolute and relative")
            << QStringList{"/docs/a.odt", "b.odt", "sub/../c d.ott", "./folder/"}
            << QStringList{"/docs/a.odt", "/home/u/b.odt", "/home/u/c d.ott", "/home/u/folder"};
        // Options and empty arguments are skipped.
        QTest::newRow("options skipped") << QStringList{"--bogus", "-x", "a.odt", ""} << QStringList{"/home/u/a.odt"};
        // After the first "--" every argument is a path, a later "--" and names starting with a
        // dash included.
        QTest::newRow("after --") << QStringList{"--", "-x.odt", "--"} << QStringList{"/home/u/-x.odt", "/home/u/--"};
        QTest::newRow("a lone dash is a name") << QStringList{"-"} << QStringList{"/home/u/-"};
    }
    void pathsFromArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, paths);
        QCOMPARE(PathsFromArguments(arguments, QStringLiteral("/home/u")), paths);
    }

    void isExistingFile()
    {
        FolderTree t({"empty.odt", "folder/"});
        QVERIFY(IsExistingFile(t.path("empty.odt")));
        // A folder is not a file, with or without a trailing slash.
        QVERIFY(!IsExistingFile(t.path("folder")));
        QVERIFY(!IsExistingFile(t.path("folder/")));
        QVERIFY(!IsExistingFile(t.path("missing.odt")));
        QVERIFY(!IsExistingFile(QString()));
        // A pipe would block whoever opens it; it is no document.
        QCOMPARE(::mkfifo(QFile::encodeName(t.path("pipe.odt")).constData(), 0600), 0);
        QVERIFY(!IsExistingFile(t.path("pipe.odt")));
    }

    void unreadableFileIsNotExisting()
    {
        RUN_CASE_UNPRIVILEGED();
        FolderTree t({"locked.odt"});
        // With only write permission the file cannot be read, so it does not count as existing.
        QFile::setPermissions(t.path("locked.odt"), QFileDevice::WriteOwner);
        QVERIFY(!IsExistingFile(t.path("locked.odt")));
    }

    // Every character Linux allows in a folder name is scanned like any other.
    void oddFolderNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "Reports 2021";
        QTest::newRow("accents and CJK") << QString::fromUtf8("Bücher 日本");
        QTest::newRow("pair of surrogates") << QString::fromUtf8("notes \xF0\x9F\x93\x9D");
        QTest::newRow("question mark") << "what?";
        QTest::newRow("wildcards") << "*[a]?";
        QTest::newRow("backslash and quotes") << "a\\b \"c\" 'd'";
        QTest::newRow("control") << QStringLiteral("a\x01");
        QTest::newRow("tab") << "a\tb";
        QTest::newRow("line break") << "a\nb";
        QTest::newRow("127") << QString(QChar(127));
        QTest::newRow("159") << QString(QChar(159));
        QTest::newRow("160") << QString(QChar(160));
        QTest::newRow("replacement character") << QString(QChar(0xFFFD));
        QTest::newRow("leading blank and tilde") << " ~x";
    }
    void oddFolderNames()
    {
        QFETCH(QString, name);
        // The scan returns folders only: the document inside "deep" never appears in the result.
        FolderTree t({"A/" + name + "/deep/", "A/" + name + "/deep/doc.odt"});
        QCOMPARE(scan({t.path("A/")}), below(t, {"A/", "A/" + name + "/", "A/" + name + "/deep/"}));
    }

    void wildcard_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("matches");
        // "*.*" also matches a name without a dot.
        QTest::newRow("star dot star, no dot") << "README" << "*.*" << true;
        QTest::newRow("star dot star") << "a.b.c" << "*.*" << true;
        // Matching ignores case.
        QTest::newRow("case ignored") << "REPORT.ODT" << "*.odt" << true;
        QTest::newRow("last extension") << "a.b.odt" << "*.odt" << true;
        // The extension must end the name.
        QTest::newRow("longer extension") << "a.odtx" << "*.odt" << false;
        QTest::newRow("other extension") << "a.ott" << "*.odt" << false;
        QTest::newRow("no dot") << "odt" << "*.odt" << false;
        QTest::newRow("double dot") << "a.odt" << "*..odt" << false;
        QTest::newRow("double dot in name") << "a..odt" << "*..odt" << true;
        QTest::newRow("question mark") << "a.txt" << "?.txt" << true;
        QTest::newRow("question mark is one") << "ab.txt" << "?.txt" << false;
        // "notes.*" matches the bare name "notes".
        QTest::newRow("name dot star, no dot") << "notes" << "notes.*" << true;
    }
    void wildcard()
    {
        QFETCH(QString, name);
        QFETCH(QString, pattern);
        QFETCH(bool, matches);
        QCOMPARE(MatchesWildcard(name, pattern), matches);
    }

    void listNothing()
    {
        FolderTree t({"a.txt", "sub.odt/"});
        // The root with and without a trailing slash, and a missing folder, all give lower 0,
        // upper 0 and an empty entry 0.
        for (const QString& folder : {t.root(), t.root() + "/", t.path("missing")}) {
            const FileNameArray a = ListFolderFiles(folder, "*.odt");
            QCOMPARE(a.lower, 0);
            QCOMPARE(a.upper(), 0);
            QCOMPARE(a[0], QString());
        }
    }

    void listManyFilesHiddenOnesButNoFolders()
    {
        FolderTree t({".hidden.odt", "folder.odt/", "other.txt"});
        QStringList expected{".hidden.odt"};
        // 130 zero-padded names with an upper-case extension; with the hidden file that makes 131
        // entries, listed in the order shown.
        for (int i = 0; i < 130; ++i) {
            const QString name = QStringLiteral("doc%1.ODT").arg(i, 3, 10, QLatin1Char('0'));
            t.add({name});
            expected << name;
        }
        for (const QString& folder : {t.root(), t.root() + "/"}) {
            const FileNameArray a = ListFolderFiles(folder, "*.odt");
            QCOMPARE(a.lower, 1);
            QCOMPARE(a.upper(), 131);
            QCOMPARE(names(a), expected);
        }
        const FileNameArray all = ListFolderFiles(t.root(), "*.*");
        // "*.*" adds other.txt to give 132, and the folder "folder.odt" is still left out.
        QCOMPARE(all.upper(), 132);
        QVERIFY(names(all).contains("other.txt"));
    }

    // A file name that is not UTF-8 would be opened by its decoded text, which names another
    // file: it is left out, and that other file is listed once.
    void listLeavesOutNamesThatAreNotUtf8()
    {
        const QString lookalike = "bad" + QString(QChar(0xFFFD)) + ".odt";
        FolderTree t({lookalike});
        const QByteArray raw = QFile::encodeName(t.root()) + "/bad\xff.odt";
        // The file is created by its raw bytes, which Qt cannot express as a QString.
        QCOMPARE(::close(::open(raw.constData(), O_CREAT | O_WRONLY, 0600)), 0);
        const QStringList listed = names(ListFolderFiles(t.root(), "*.odt"));
        ::unlink(raw.constData());
        QCOMPARE(listed, QStringList{lookalike});
    }

    void levelByLevel()
    {
        FolderTree t({"A/B/D/", "A/C/", "A/B/file.odt"});
        // Level by level: A, then its children B and C, then D.
        QCOMPARE(scan({t.path("A/")}), below(t, {"A/", "A/B/", "A/C/", "A/B/D/"}));
        // A folder with no subfolders gives only itself.
        QCOMPARE(scan({t.path("A/C/")}), below(t, {"A/C/"}));
        // Two start folders: every level of both before the next level.
        QCOMPARE(scan({t.path("A/B/"), t.path("A/C/")}), below(t, {"A/B/", "A/C/", "A/B/D/"}));
    }

    void unsafeAndHiddenFolders()
    {
        // A name whose bytes are not UTF-8 cannot be written back in the same bytes; the folder
        // whose name is the text it decodes to is another one, scanned once.
        const QString lookalike = "A/bad" + QString(QChar(0xFFFD)) + "/";
        FolderTree t({"A/ok/", "A/.hidden/deep/", lookalike});
        const QByteArray raw = QFile::encodeName(t.path("A/")) + "bad\xff";
        // The raw-named folder and its child are made with POSIX calls.
        QCOMPARE(::mkdir(raw.constData(), 0700), 0);
        QCOMPARE(::mkdir((raw + "/deep").constData(), 0700), 0);
        const QStringList scanned = scan({t.path("A/")});
        // Qt cannot name these folders to remove them.
        ::rmdir((raw + "/deep").constData());
        ::rmdir(raw.constData());
        // Hidden folders are scanned; the raw-named folder and its child never appear, and the
        // lookalike appears once.
        QCOMPARE(scanned, below(t, {"A/", "A/.hidden/", lookalike, "A/ok/", "A/.hidden/deep/"}));
    }

    void missingStartFolderStays()
    {
        ScriptedDialogs d;
        FolderTree t;
        const QStringList folders{t.path("gone/")};
        // A missing start folder stays in the list, and no failure is reported.
        QCOMPARE(scan(folders), folders);
        QVERIFY(d.failures().isEmpty());
    }

    void unlistableFolderIsRemoved()
    {
        RUN_CASE_UNPRIVILEGED();
        ScriptedDialogs d;
        FolderTree t({"A/B/", "A/locked/inner/", "Z/"});
        // Execute permission alone lets the folder be entered but not listed.
        QFile::setPermissions(t.path("A/locked"), QFileDevice::ExeOwner);
        // An unlistable start folder is removed from the result.
        QCOMPARE(scan({t.path("A/locked/")}), QStringList());
        // Inside A the locked folder is dropped, so its inner folder is never reached.
        QCOMPARE(scan({t.path("A/")}), below(t, {"A/", "A/B/"}));
        QCOMPARE(scan({t.path("A/locked/"), t.path("Z/")}), below(t, {"Z/"}));
        // Restores permissions before the tree is destroyed.
        QFile::setPermissions(t.path("A/locked"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(d.failures().isEmpty());
    }

    void linkCycleEndsAndOtherLinksAreScanned()
    {
        FolderTree t({"A/B/D/", "A/C/"});
        t.link("A/B/up", "A");        // back to an ancestor: not entered
        t.link("A/C/side", "A/B");    // to a sibling: scanned, but its way back is not
        t.link("A/C/self", "A/C");
        t.link("A/B/D/out", "A/C");   // through another link back to where it started
        // A broken loop rule would go round the cycles until the path limit.
        const TimeLimit limit(QStringLiteral("The walk of a tree with link loops"), 60);
        // Links to siblings are followed, but any way back into a folder already reached is not:
        // A/C/self and A/B/up are not entered, and neither is side's "up".
        QCOMPARE(scan({t.path("A/")}),
                 below(t, {"A/", "A/B/", "A/C/", "A/B/D/", "A/C/side/", "A/B/D/out/", "A/C/side/D/"}));
    }
};

QTEST_GUILESS_MAIN(FoldersTest)
#include "test_folders.moc"
