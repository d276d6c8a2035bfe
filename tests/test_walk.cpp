// The folder walk's filters, each on and off, and its order over a tree. Every walk here has a
// bound on the folders it lists, so a broken loop rule fails a case instead of walking forever.
#include "FolderTree.h"
#include "Unprivileged.h"

#include "folders/Walk.h"

#include <QFile>
#include <QtTest>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(std::function<void(WalkOptions&, const FolderTree&)>)

namespace {

using Change = std::function<void(WalkOptions&, const FolderTree&)>;

constexpr int Bound = 50;

QString shown(const FolderEntry& e) { return e.named ? e.name : QStringLiteral("<not UTF-8>"); }

QStringList namesOf(const std::vector<FolderEntry>& entries)
{
    QStringList names;
    for (const FolderEntry& e : entries)
        names << shown(e);
    return names;
}

// What a walk of folder visits: "file PATH | BELOW", "enter PATH", "unreadable PATH: ERRNO".
struct Walked {
    QStringList steps;
    bool whole = true;
};

Walked walkOf(const WalkOptions& options, const QByteArray& folder)
{
    Walked w;
    const QByteArray root = folder + '/';
    const auto local = [&](const QByteArray& path) { return QString::fromUtf8(path.startsWith(root) ? path.mid(root.size()) : path); };
    w.whole = FolderWalk(options).walk(folder, {
        [&](const QByteArray& path, const QByteArray& below) {
            w.steps << QStringLiteral("file %1 | %2").arg(local(path), QString::fromUtf8(below));
        },
        [&](const QByteArray& path) {
            w.steps << QStringLiteral("enter %1").arg(local(path));
            return true;
        },
        [&](const QByteArray& path, const ListingFailure& failure) {
            w.steps << QStringLiteral("unreadable %1: %2").arg(local(path)).arg(failure.errorNumber());
        },
    });
    return w;
}

} // namespace

class WalkTest : public QObject {
    Q_OBJECT

private slots:
    // One folder of every kind of entry; each row turns one filter from its default.
    void filters_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("folders");
        const QStringList allFolders{".dot", "old", "out", "side", "sub"};
        QTest::newRow("defaults") << Change([](WalkOptions&, const FolderTree&) {})
                                  << QStringList{".hidden.odt", ".~lock.a.odt#", "a.odt", "B.ODT", "c.txt", "draft.odt",
                                                 "linked.odt", "~temp.odt"}
                                  << allFolders;
        QTest::newRow("pattern") << Change([](WalkOptions& o, const FolderTree&) { o.pattern = "*.odt"; })
                                 << QStringList{".hidden.odt", "a.odt", "B.ODT", "draft.odt", "linked.odt", "~temp.odt"}
                                 << allFolders;
        QTest::newRow("extensions") << Change([](WalkOptions& o, const FolderTree&) {
            o.pattern.clear();
            o.extensions = {"txt", "odt#"};
        }) << QStringList{".~lock.a.odt#", "c.txt"} << allFolders;
        QTest::newRow("every extension") << Change([](WalkOptions& o, const FolderTree&) {
            o.pattern.clear();
            o.extensions = {"*"};
        }) << QStringList{".hidden.odt", ".~lock.a.odt#", "a.odt", "B.ODT", "c.txt", "draft.odt", "linked.odt", "~temp.odt"}
                                         << allFolders;
        QTest::newRow("no extension") << Change([](WalkOptions& o, const FolderTree&) { o.pattern.clear(); })
                                      << QStringList{} << allFolders;
        QTest::newRow("no lock files") << Change([](WalkOptions& o, const FolderTree&) { o.lockFiles = false; })
                                       << QStringList{".hidden.odt", "a.odt", "B.ODT", "c.txt", "draft.odt", "linked.odt"}
                                       << allFolders;
        QTest::newRow("no hidden") << Change([](WalkOptions& o, const FolderTree&) { o.hidden = false; })
                                   << QStringList{"a.odt", "B.ODT", "c.txt", "draft.odt", "linked.odt", "~temp.odt"}
                                   << QStringList{"old", "out", "side", "sub"};
        QTest::newRow("excludes") << Change([](WalkOptions& o, const FolderTree&) { o.excludes = {"draft*", "old", "*.txt"}; })
                                  << QStringList{".hidden.odt", ".~lock.a.odt#", "a.odt", "B.ODT", "linked.odt", "~temp.odt"}
                                  << QStringList{".dot", "out", "side", "sub"};
        QTest::newRow("no recursion") << Change([](WalkOptions& o, const FolderTree&) { o.recurse = false; })
                                      << QStringList{".hidden.odt", ".~lock.a.odt#", "a.odt", "B.ODT", "c.txt", "draft.odt",
                                                     "linked.odt", "~temp.odt"}
                                      << QStringList{};
        QTest::newRow("output folder") << Change([](WalkOptions& o, const FolderTree& t) {
            o.leftOut = folderIdentity(QFile::encodeName(t.path("docs/out")));
        }) << QStringList{".hidden.odt", ".~lock.a.odt#", "a.odt", "B.ODT", "c.txt", "draft.odt", "linked.odt", "~temp.odt"}
                                       << QStringList{".dot", "old", "side", "sub"};
        // Through the link "side", the output folder is the same folder: left out all the same.
        QTest::newRow("output folder through a link") << Change([](WalkOptions& o, const FolderTree& t) {
            o.leftOut = folderIdentity(QFile::encodeName(t.path("elsewhere")));
        }) << QStringList{".hidden.odt", ".~lock.a.odt#", "a.odt", "B.ODT", "c.txt", "draft.odt", "linked.odt", "~temp.odt"}
                                                      << QStringList{".dot", "old", "out", "sub"};
    }
    void filters()
    {
        QFETCH(Change, change);
        QFETCH(QStringList, files);
        QFETCH(QStringList, folders);
        FolderTree t({"docs/a.odt", "docs/B.ODT", "docs/c.txt", "docs/~temp.odt", "docs/.~lock.a.odt#", "docs/.hidden.odt",
                      "docs/draft.odt", "docs/.dot/", "docs/sub/x.odt", "docs/old/", "docs/out/", "elsewhere/"});
        // Neither a pipe nor a dangling link is a file; a link to a file is one, a link to a
        // folder is a folder, and a link back to the walked folder is none.
        QCOMPARE(::mkfifo(QFile::encodeName(t.path("docs/pipe.odt")).constData(), 0600), 0);
        t.link("docs/dangling.odt", "missing.odt");
        t.link("docs/linked.odt", "docs/a.odt");
        t.link("docs/up", "docs");
        t.link("docs/side", "elsewhere");
        WalkOptions options;
        change(options, t);
        const WalkedFolder walked = FolderWalk(options).list(QFile::encodeName(t.path("docs")));
        QCOMPARE(namesOf(walked.files), files);
        QCOMPARE(namesOf(walked.folders), folders);
    }

    // A name that is not UTF-8 is taken only when asked (to be reported by its bytes); its
    // decoded text names another file, which is taken once, as itself.
    void namesThatAreNotUtf8()
    {
        FolderTree t({"bad" + QString(QChar(0xFFFD)) + ".odt"});
        const QByteArray raw = QFile::encodeName(t.root()) + "/bad\xff.odt";
        QVERIFY(::close(::open(raw.constData(), O_CREAT | O_WRONLY, 0600)) == 0);
        QVERIFY(::mkdir((QFile::encodeName(t.root()) + "/dir\xff").constData(), 0700) == 0);
        WalkOptions options;
        const WalkedFolder all = FolderWalk(options).list(QFile::encodeName(t.root()));
        options.unnamed = false;
        const WalkedFolder named = FolderWalk(options).list(QFile::encodeName(t.root()));
        ::unlink(raw.constData());
        ::rmdir((QFile::encodeName(t.root()) + "/dir\xff").constData());
        QCOMPARE(namesOf(all.files).size(), 2);
        QVERIFY(namesOf(all.files).contains("<not UTF-8>"));
        QCOMPARE(namesOf(all.folders), QStringList{"<not UTF-8>"});
        QCOMPARE(namesOf(named.files), QStringList{"bad" + QString(QChar(0xFFFD)) + ".odt"});
        QCOMPARE(namesOf(named.folders), QStringList{});
    }

    // The listing's order ignores case as Unicode folds it; the byte order only for ASCII.
    void orders()
    {
        FolderTree t({QString::fromUtf8("\xC3\x84" "b.odt"), QString::fromUtf8("\xC3\xA4" "a.odt"), "Z.odt", "a.odt"});
        WalkOptions options;
        QCOMPARE(namesOf(FolderWalk(options).list(QFile::encodeName(t.root())).files),
                 (QStringList{"a.odt", "Z.odt", QString::fromUtf8("\xC3\xA4" "a.odt"), QString::fromUtf8("\xC3\x84" "b.odt")}));
        options.byteOrder = true;
        QCOMPARE(namesOf(FolderWalk(options).list(QFile::encodeName(t.root())).files),
                 (QStringList{"a.odt", "Z.odt", QString::fromUtf8("\xC3\x84" "b.odt"), QString::fromUtf8("\xC3\xA4" "a.odt")}));
    }

    // A folder's files, then each sub-folder with its whole tree; links that lead back to a
    // folder above are not entered, from wherever they are met; others are walked as folders.
    void walkOrderAndLoops()
    {
        FolderTree t({"in/b.odt", "in/a.odt", "in/B/D/d.odt", "in/C/c.odt", "in/out/o.odt"});
        t.link("in/B/up", "in");
        t.link("in/C/side", "in/B");  // walked; its own way back is not
        t.link("in/C/self", "in/C");
        t.link("in/B/D/out", "in/C"); // through another link back to where it started
        WalkOptions options;
        options.byteOrder = true;
        options.leftOut = folderIdentity(QFile::encodeName(t.path("in/out")));
        options.limit = Bound;
        const Walked w = walkOf(options, QFile::encodeName(t.path("in")));
        QVERIFY2(w.whole, "the walk reached its bound: the loop rule let a link cycle through");
        QCOMPARE(w.steps, (QStringList{"file a.odt | ", "file b.odt | ", "enter B", "enter B/D", "file B/D/d.odt | B/D",
                                       "enter B/D/out", "file B/D/out/c.odt | B/D/out", "enter C", "file C/c.odt | C",
                                       "enter C/side", "enter C/side/D", "file C/side/D/d.odt | C/side/D"}));
    }

    // The bound itself: a walk that reaches it stops and says so.
    void boundEndsAWalk()
    {
        FolderTree t({"a/b/c/d/"});
        WalkOptions options;
        options.limit = 2;
        const Walked w = walkOf(options, QFile::encodeName(t.path("a")));
        QVERIFY(!w.whole);
        QCOMPARE(w.steps, (QStringList{"enter b", "enter b/c"}));
    }

    // A folder that cannot be listed is told, and the walk goes on with the next one.
    void unreadableFolder()
    {
        RUN_CASE_UNPRIVILEGED();
        FolderTree t({"in/A/a.odt", "in/locked/inner/x.odt", "in/Z/z.odt"});
        QFile::setPermissions(t.path("in/locked"), QFileDevice::ExeOwner);
        WalkOptions options;
        options.limit = Bound;
        const Walked w = walkOf(options, QFile::encodeName(t.path("in")));
        QFile::setPermissions(t.path("in/locked"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(w.steps, (QStringList{"enter A", "file A/a.odt | A", "enter locked",
                                       QStringLiteral("unreadable locked: %1").arg(EACCES), "enter Z", "file Z/z.odt | Z"}));
        QVERIFY_THROWS_EXCEPTION(ListingFailure, FolderWalk(options).list(QFile::encodeName(t.path("missing"))));
    }
};

QTEST_GUILESS_MAIN(WalkTest)
#include "test_walk.moc"
